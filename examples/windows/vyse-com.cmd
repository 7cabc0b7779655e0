@echo off
rem C:\vyse\vyse-com.cmd NODEDIR
rem Not tried on a real Windows machine: see windows.md.
set QU_DRIVE_C=C:\vyse\dos
set QU_DRIVE_D=%1
set QU_COM3=COM3
set COMSPEC=C:\vyse\qu_shell.exe
set QU_LOG=C:\vyse\vyse.log
C:\vyse\qu_vyse.exe 2>>C:\vyse\vyse.err
