; The Parcelscope installer: makensis -DVERSION=1.1.0 -DFILEVERSION=1.1.0.0 -DFILES=FOLDER
; -DOUTFILE=SETUP.exe parcelscope.nsi, where FOLDER holds what the zip holds and FILEVERSION is the
; version as the four numbers Windows wants (packaging/windows/installer.cmake).
;
; It installs for every user (Program Files, the common Start menu, the machine's file types and
; Programs and Features) or for the user alone (%LOCALAPPDATA%\Programs, the user's own Start menu
; and registry), as the user chooses on its second page, or as /ALLUSERS or /CURRENTUSER on its
; command line says (the page is then not shown). Every user needs administrator rights; without
; them only the user alone is offered, and /ALLUSERS is refused. /S installs without a window (for
; every user when the installer runs with administrator rights, else for the user alone, unless an
; option says); /D=FOLDER, last on the line, picks the folder. The last page offers to run
; Parcelscope.
Unicode true
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "nsDialogs.nsh"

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
VIAddVersionKey "OriginalFilename" "parcelscope-${VERSION}-setup.exe"

Var Scope      ; /ALLUSERS or /CURRENTUSER: how this install is made, and how its uninstaller is run
Var Admin      ; 1 when the installer runs with administrator rights
Var ScopeGiven ; 1 when the command line chose the scope: no page asks then
Var FolderGiven ; 1 when /D= chose the folder, which then stands whatever the scope
Var AllUsersButton
Var JustMeButton

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\parcelscope.exe"
!define MUI_FINISHPAGE_RUN_TEXT "&Run ${PRODUCT}"
!insertmacro MUI_PAGE_LICENSE "${FILES}\LICENSE.txt"
Page custom ScopePage ScopePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; SHCTX, $SMPROGRAMS and the default folder follow the scope; a folder given with /D= stands.
Function ApplyScope
  ${If} $Scope == "/ALLUSERS"
    SetShellVarContext all
    StrCpy $0 "$PROGRAMFILES\${PRODUCT}"
  ${Else}
    SetShellVarContext current
    StrCpy $0 "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
  ${If} $FolderGiven != 1
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $Admin 0
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $Admin 1
  ${EndIf}
  StrCpy $FolderGiven 0
  ${If} $INSTDIR != ""
    StrCpy $FolderGiven 1
  ${EndIf}
  StrCpy $ScopeGiven 0
  ${If} $Admin == 1
    StrCpy $Scope "/ALLUSERS"
  ${Else}
    StrCpy $Scope "/CURRENTUSER"
  ${EndIf}
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/CURRENTUSER" $2
  ${IfNot} ${Errors}
    StrCpy $Scope "/CURRENTUSER"
    StrCpy $ScopeGiven 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/ALLUSERS" $2
  ${IfNot} ${Errors}
    ${If} $ScopeGiven == 1
      MessageBox MB_OK|MB_ICONSTOP "Give /ALLUSERS or /CURRENTUSER, not both." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    ${If} $Admin != 1
      MessageBox MB_OK|MB_ICONSTOP "Installing ${PRODUCT} for every user needs administrator rights." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    StrCpy $Scope "/ALLUSERS"
    StrCpy $ScopeGiven 1
  ${EndIf}
  Call ApplyScope
FunctionEnd

Function ScopePage
  ${If} $ScopeGiven == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Choose Users" "Choose for whom ${PRODUCT} is installed."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 20u "Install ${PRODUCT} for:"
  Pop $0
  ${NSD_CreateRadioButton} 10u 24u 100% 12u "&Anyone who uses this computer (all users)"
  Pop $AllUsersButton
  ${NSD_CreateRadioButton} 10u 40u 100% 12u "Only for &me"
  Pop $JustMeButton
  ${If} $Admin != 1
    EnableWindow $AllUsersButton 0
    ${NSD_CreateLabel} 22u 58u 100% 20u "Installing for all users needs administrator rights: start the setup as an administrator for that."
    Pop $0
  ${EndIf}
  ${If} $Scope == "/ALLUSERS"
    ${NSD_Check} $AllUsersButton
  ${Else}
    ${NSD_Check} $JustMeButton
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ScopePageLeave
  ${NSD_GetState} $AllUsersButton $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Scope "/ALLUSERS"
  ${Else}
    StrCpy $Scope "/CURRENTUSER"
  ${EndIf}
  Call ApplyScope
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

; The uninstaller knows how it was installed however it is started: by the option Programs and
; Features gives it, or else by which of the two Uninstall entries names its own folder, so that
; one started from its folder by hand removes the same shortcut and keys as Programs and Features.
Var UnScope
Function un.onInit
  StrCpy $UnScope ""
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/CURRENTUSER" $2
  ${IfNot} ${Errors}
    StrCpy $UnScope "/CURRENTUSER"
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/ALLUSERS" $2
  ${IfNot} ${Errors}
    StrCpy $UnScope "/ALLUSERS"
  ${EndIf}
  ${If} $UnScope == ""
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
      StrCpy $UnScope "/CURRENTUSER"
    ${ElseIf} $2 == $INSTDIR
      StrCpy $UnScope "/ALLUSERS"
    ${ElseIf} $0 != ""
      StrCpy $UnScope "/CURRENTUSER"
    ${Else}
      StrCpy $UnScope "/ALLUSERS"
    ${EndIf}
  ${EndIf}
  ${If} $UnScope == "/ALLUSERS"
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
