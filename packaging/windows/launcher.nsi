; The Windows installer of the launcher: a per-user install that needs no
; administrator rights. Made by scripts/make-installer.sh, which defines:
;   VERSION       the build's version ("0.1.1", "0.2.0-rc.1")
;   VERSION_QUAD  the same as four numbers for the file's version resource
;   FILES_NSH     the File lines of that folder
;   UNFILES_NSH   the matching Delete and RMDir lines
;   LIST_NSH      the function IsInThisVersion over the same files
;   FILE_LIST     those files' paths below the folder, one a line (UTF-16LE)
;   ICON          the product's icon
;   SIGN_COMMAND  when given, the command that signs a program in place
;   OUTFILE       the installer to write
;
; Command line: /S installs silently; /D=<folder> (last, unquoted) sets the
; folder; /UPDATE says the launcher's self-update started it: the launcher
; that started it is still ending, and a launcher is started again whatever
; happens (the new one once installed, the one in place when the install
; cannot be done).
; The data folder (settings, game files, the stored session) is the
; launcher's own and is never touched here.

Unicode true
!ifdef SIGN_COMMAND
; The uninstaller that the installer writes, signed as it is made.
!uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif
Target amd64-unicode
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "TextFunc.nsh"

!define PRODUCT "Larkeno Launcher"
!define PUBLISHER "Larkeno"
!define EXE "larkeno_launcher.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\LarkenoLauncher"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The files that the version in place installed, kept beside them: what an
; update removes once the new files are in.
!define INSTALLED_LIST "installed-files.txt"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"

Var Update  ; 1 when started by the self-update

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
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
LangString CopyFailed ${LANG_ENGLISH} "Some files of ${PRODUCT} could not be replaced. Close the programs that may be using them, then run the installer again."
LangString CopyFailed ${LANG_FRENCH} "Certains fichiers de ${PRODUCT} n'ont pas pu être remplacés. Fermez les programmes qui les utilisent peut-être, puis relancez l'installation."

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
      ; An update leaves the player with a launcher: the one in place,
      ; which offers the update again.
      ${If} $Update == 1
        Exec '"$INSTDIR\${EXE}"'
      ${EndIf}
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

!include "${LIST_NSH}"

; Removes the files that the version in place listed and this one does not
; install, then their folders when left empty. A version that kept no list
; leaves nothing known to remove. Only plain paths below the folder are
; taken from the list.
Function RemoveFilesOfTheVersionBefore
  ClearErrors
  FileOpen $R2 "$INSTDIR\${INSTALLED_LIST}" r
  ${If} ${Errors}
    Return
  ${EndIf}
  ${Do}
    ClearErrors
    FileReadUTF16LE $R2 $R0
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    ${TrimNewLines} $R0 $R0
    Push $R0
    Call IsPlainRelativePath
    Pop $R1
    ${If} $R1 == 1
      Call IsInThisVersion
      ${If} $R1 == 0
        Delete "$INSTDIR\$R0"
        ${GetParent} "$INSTDIR\$R0" $R3
        ${If} $R3 != $INSTDIR
          RMDir $R3
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${Loop}
  FileClose $R2
FunctionEnd

; 1 when the path on the stack is a name or names below the folder: not
; empty, not from the root, no drive, no "..", no wildcard.
Function IsPlainRelativePath
  Exch $R5  ; the path, then the answer
  Push $R6  ; the answer
  Push $R7  ; the position
  Push $R8  ; the character there
  Push $R9  ; the one before
  StrCpy $R6 1
  StrCpy $R8 $R5 1
  ${If} $R5 == ""
  ${OrIf} $R8 == "\"
    StrCpy $R6 0
  ${EndIf}
  StrCpy $R9 ""
  ${For} $R7 0 ${NSIS_MAX_STRLEN}
    StrCpy $R8 $R5 1 $R7
    ${If} $R8 == ""
      ${Break}
    ${EndIf}
    ${If} $R8 == ":"
    ${OrIf} $R8 == "*"
    ${OrIf} $R8 == "?"
    ${OrIf} $R8 == "/"
      StrCpy $R6 0
    ${EndIf}
    ${If} $R8 == "."
    ${AndIf} $R9 == "."
      StrCpy $R6 0
    ${EndIf}
    StrCpy $R9 $R8
  ${Next}
  StrCpy $R5 $R6
  Pop $R9
  Pop $R8
  Pop $R7
  Pop $R6
  Exch $R5
FunctionEnd

; The new files could not all be written: the folder keeps what it has,
; entries and shortcut included, and an update starts the launcher there.
Function CopyFailed
  MessageBox MB_OK|MB_ICONSTOP "$(CopyFailed)" /SD IDOK
  ${If} $Update == 1
  ${AndIf} ${FileExists} "$INSTDIR\${EXE}"
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
  SetErrorLevel 2
  Quit
FunctionEnd

Section "Install"
  Call WaitForLauncher
  ; The new files go over the old ones first; a file that cannot be written
  ; is skipped and marks the copy as failed, and nothing of the version in
  ; place is removed before every file is in.
  SetOverwrite try
  ClearErrors
  !include "${FILES_NSH}"
  ${If} ${Errors}
    Call CopyFailed
  ${EndIf}
  SetOverwrite on
  ; Only ours: the folder must be the one our entry names.
  ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    Call RemoveFilesOfTheVersionBefore
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=${INSTALLED_LIST}" "${FILE_LIST}"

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

; The update's launcher ended to let this run: start the new one. Shown,
; the installer's last page starts it instead (its "Run" box).
Function .onInstSuccess
  ${If} $Update == 1
  ${AndIf} ${Silent}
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
  Delete "$INSTDIR\${INSTALLED_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
