@echo off
rem C:\vyse\vyse-wwiv.cmd DOORSYS HANDLE   (Chain: C:\vyse\vyse-wwiv.cmd %R %H)
rem Not tried on a real Windows machine: see windows.md.
set QU_DRIVE_C=C:\vyse\dos
set QU_DRIVE_D=%~dp1
set QU_COM1=socket:%2,telnet
set COMSPEC=C:\vyse\qu_shell.exe
set QU_LOG=C:\vyse\vyse.log
set QU_RESET_AFTER=1
C:\vyse\qu_vyse.exe 2>>C:\vyse\vyse.err
