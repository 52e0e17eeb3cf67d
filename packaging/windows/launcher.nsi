; The Windows installer of the launcher: a per-user install that needs no
; administrator rights. Made by scripts/make-installer.sh, which defines:
;   VERSION       the build's version ("0.1.1", "0.2.0-rc.1")
;   VERSION_QUAD  the same as four numbers for the file's version resource
;   FILES_NSH     the File lines of that folder
;   UNFILES_NSH   the matching Delete and RMDir lines
;   OUTFILE       the installer to write
;
; Command line: /S installs silently; /D=<folder> (last, unquoted) sets the
; folder; /UPDATE says the launcher's self-update started it: the launcher
; that started it is still ending, and the new one is started once installed.
; The data folder (settings, game files, the stored session) is the
; launcher's own and is never touched here.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Larkeno Launcher"
!define PUBLISHER "Larkeno"
!define EXE "larkeno_launcher.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\LarkenoLauncher"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"

Var Update  ; 1 when started by the self-update

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the fallback; the system's language picks the other.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

; No copyright line in the version resource.
!pragma warning disable 9100
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"

LangString StillRunning ${LANG_ENGLISH} "${PRODUCT} is still running. Close it, then choose Retry."
LangString StillRunning ${LANG_FRENCH} "${PRODUCT} est encore ouvert. Fermez-le, puis choisissez Réessayer."

; Waits until the launcher's executable in $INSTDIR can be opened for
; writing with no sharing: a running launcher keeps it open, so this is the
; moment its process has ended and its files can be replaced. The launcher
; ends right after starting an update, so an update waits up to 30 s; an
; install started by hand waits 2 s, then asks. Aborts when the user gives
; up (or at once in silent mode).
!macro WAIT_FOR_LAUNCHER prefix
Function ${prefix}WaitForLauncher
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    Return
  ${EndIf}
  ${If} $Update == 1
    StrCpy $R2 300
  ${Else}
    StrCpy $R2 20
  ${EndIf}
  StrCpy $R1 0
  ${Do}
    ; GENERIC_WRITE, no sharing, OPEN_EXISTING
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\${EXE}", i 0x40000000, i 0, p 0, i 3, i 0, p 0) p.R0'
    ${If} $R0 P<> -1
      System::Call 'kernel32::CloseHandle(p R0)'
      Return
    ${EndIf}
    IntOp $R1 $R1 + 1
    ${If} $R1 >= $R2
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Quit
      retry:
      StrCpy $R1 0
    ${Else}
      Sleep 100
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_LAUNCHER ""
!insertmacro WAIT_FOR_LAUNCHER "un."

Function .onInit
  SetShellVarContext current
  StrCpy $Update 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
FunctionEnd

Section "Install"
  Call WaitForLauncher
  ; The uninstaller of the version in place removes its files first, so no
  ; file that this version no longer has stays behind (a Qt plugin, say).
  ; Only ours: the folder must be the one our entry names.
  ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ExecWait '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  ${EndIf}

  !include "${FILES_NSH}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}"

  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The update's launcher ended to let this run: start the new one.
Function .onInstSuccess
  ${If} $Update == 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
  StrCpy $Update 0
FunctionEnd

; Removes the files this version installed, one by one, and then the folders
; that are left empty: anything else in the folder stays.
Section "Uninstall"
  Call un.WaitForLauncher
  !include "${UNFILES_NSH}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
