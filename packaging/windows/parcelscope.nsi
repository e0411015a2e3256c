; The Parcelscope installer: makensis -DVERSION=1.1.0 -DFILEVERSION=1.1.0.0 -DFILES=FOLDER
; -DOUTFILE=SETUP.exe parcelscope.nsi, where FOLDER holds what the zip holds and FILEVERSION is the
; version as the four numbers Windows wants (packaging/windows/installer.cmake).
;
; Run elevated, it installs for every user: Program Files, the common Start menu, the machine's
; file types and Programs and Features. Run as a user who cannot elevate, or with /CURRENTUSER,
; it installs for that user alone: %LOCALAPPDATA%\Programs, the user's own Start menu and
; registry. /S installs without a window; /D=FOLDER, last on the line, picks the folder.
Unicode true
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Parcelscope"
!define PUBLISHER "The Parcelscope authors"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Parcelscope"
!define PROGID "Parcelscope.Archive"
; SHChangeNotify's SHCNE_ASSOCCHANGED: Explorer reads the file types again.
!define NOTIFY_ASSOCIATIONS "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel highest
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${FILEVERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${FILEVERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT licence"

LicenseData "${FILES}\LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Scope  ; the option the uninstaller is started with: /ALLUSERS or /CURRENTUSER

Function .onInit
  StrCpy $Scope "/CURRENTUSER"
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $Scope "/ALLUSERS"
  ${EndIf}
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/CURRENTUSER" $2
  ${IfNot} ${Errors}
    StrCpy $Scope "/CURRENTUSER"
  ${EndIf}
  ; SHCTX, $SMPROGRAMS and the default folder follow the context.
  ${If} $Scope == "/ALLUSERS"
    SetShellVarContext all
    StrCpy $3 "$PROGRAMFILES\${PRODUCT}"
  ${Else}
    SetShellVarContext current
    StrCpy $3 "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
  ; A folder given with /D= stands.
  ${If} $INSTDIR == ""
    StrCpy $INSTDIR $3
  ${EndIf}
FunctionEnd

Section "Parcelscope"
  SetOutPath "$INSTDIR"
  File "${FILES}\parcelscope.exe"
  File "${FILES}\parcelscope-cli.exe"
  File "${FILES}\LICENSE.txt"
  File "${FILES}\README.txt"
  File "${FILES}\demo.gob"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\parcelscope.exe"

  ; "Open with Parcelscope" for .gob files. The program takes its whole command-line tail as the
  ; path, so %1 goes without quotes. Other formats use .gob too: the extension's default is taken
  ; only where no program has it, and otherwise Parcelscope is one of its Open With choices.
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "GOB archive"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\parcelscope.exe,0"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open" "" "Open with ${PRODUCT}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\parcelscope.exe" %1'
  WriteRegStr SHCTX "Software\Classes\.gob\OpenWithProgids" "${PROGID}" ""
  ReadRegStr $0 SHCTX "Software\Classes\.gob" ""
  ${If} $0 == ""
    WriteRegStr SHCTX "Software\Classes\.gob" "" "${PROGID}"
  ${EndIf}
  WriteRegStr SHCTX "Software\Classes\Applications\parcelscope.exe\shell\open\command" "" '"$INSTDIR\parcelscope.exe" %1'
  WriteRegStr SHCTX "Software\Classes\Applications\parcelscope.exe\SupportedTypes" ".gob" ""

  ; Programs and Features.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\parcelscope.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $Scope'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" $Scope /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  System::Call '${NOTIFY_ASSOCIATIONS}'
SectionEnd

Function un.onInit
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/CURRENTUSER" $2
  ${If} ${Errors}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The installed files by name: anything else the user put in the folder stays, and so does the
  ; folder then.
  Delete "$INSTDIR\parcelscope.exe"
  Delete "$INSTDIR\parcelscope-cli.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\demo.gob"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegValue SHCTX "Software\Classes\.gob\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.gob\OpenWithProgids"
  ReadRegStr $0 SHCTX "Software\Classes\.gob" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "Software\Classes\.gob" ""
  ${EndIf}
  DeleteRegKey /ifempty SHCTX "Software\Classes\.gob"
  DeleteRegKey SHCTX "Software\Classes\Applications\parcelscope.exe"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  System::Call '${NOTIFY_ASSOCIATIONS}'
SectionEnd
