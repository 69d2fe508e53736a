@echo off
rem Runs every test program of this kit: tests\run_tests.exe --help tells how.
"%~dp0tests\run_tests.exe" %*
exit /b %ERRORLEVEL%
