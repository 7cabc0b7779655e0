@echo off
rem C:\vyse\vyse-mystic.cmd NODE   (Mystic menu command D3, data: C:\vyse\vyse-mystic.cmd %N)
rem Not tried on a real Windows machine: see windows.md.
setlocal
set node=C:\mystic\temp%1
for /f "usebackq skip=1 tokens=1" %%h in ("%node%\DOOR32.SYS") do if not defined handle set handle=%%h
set QU_DRIVE_C=C:\vyse\dos
set QU_DRIVE_D=%node%
set QU_COM1=socket:%handle%,telnet
set COMSPEC=C:\vyse\qu_shell.exe
set QU_LOG=C:\vyse\vyse.log
set QU_RESET_AFTER=1
C:\vyse\qu_vyse.exe 2>>C:\vyse\vyse.err
