; The setup program of Oru-load for Windows, made by makensis from the
; MinGW build (cmake/windows.cmake gives VERSION, PROGRAMS, ICON, OUTFILE).
;
;   oru-load-VERSION-setup.exe [/S] [/PATH] [/D=FOLDER]
;
; /S installs without asking (the converter's folder stays off PATH unless
; /PATH is given too); /D= chooses the folder, by default Program Files.
; The uninstaller takes /S as well.
Unicode true
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define NAME "Oru-load"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Oru-load"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define SHORTCUT "$SMPROGRAMS\Oru-load.lnk"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${NAME}"
RequestExecutionLevel admin
Icon "${ICON}"
UninstallIcon "${ICON}"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Oru-load (the viewer and the converter)" SecProgram
  SectionIn RO
  ; For every user: the shortcut goes to the common Start menu.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}/oru-load.exe"
  File "${PROGRAMS}/oru-convert.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\oru-load.exe" "" "$INSTDIR\oru-load.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\oru-load.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; $0 = $1 without the entries equal to $INSTDIR (compared without case, with
; or without a closing backslash); $2 = 1 when there was one.
!macro PathWithout prefix
Function ${prefix}PathWithout
  Push $3
  Push $4
  Push $5
  StrCpy $0 ""
  StrCpy $2 0
  StrCpy $3 0   ; start of the entry
  StrCpy $4 0   ; position
  ${Do}
    StrCpy $5 $1 1 $4
    ${If} $5 == ";"
    ${OrIf} $5 == ""
      IntOp $5 $4 - $3
      StrCpy $5 $1 $5 $3
      ${If} $5 == "$INSTDIR"
      ${OrIf} $5 == "$INSTDIR\"
        StrCpy $2 1
      ${ElseIf} $5 != ""
        ${If} $0 == ""
          StrCpy $0 $5
        ${Else}
          StrCpy $0 "$0;$5"
        ${EndIf}
      ${EndIf}
      StrCpy $5 $1 1 $4
      ${IfThen} $5 == "" ${|} ${ExitDo} ${|}
      IntOp $3 $4 + 1
    ${EndIf}
    IntOp $4 $4 + 1
  ${Loop}
  Pop $5
  Pop $4
  Pop $3
FunctionEnd
!macroend
!insertmacro PathWithout ""
!insertmacro PathWithout "un."

; $1 = PATH of the system; $5 = 1 when it can be changed here. A value
; that does not fit the installer's strings (it reads as an error) or that
; would not fit with the folder added is left as it is, never written back
; cut.
!define /math PATH_ROOM ${NSIS_MAX_STRLEN} - 2
!macro ReadPath prefix
Function ${prefix}ReadPath
  ClearErrors
  ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrCpy $5 1
  ${If} ${Errors}
    StrCpy $5 0
  ${EndIf}
  StrLen $6 $1
  StrLen $7 $INSTDIR
  IntOp $6 $6 + $7
  ${If} $6 >= ${PATH_ROOM}
    StrCpy $5 0
  ${EndIf}
FunctionEnd
!macroend
!insertmacro ReadPath ""
!insertmacro ReadPath "un."

Section /o "Add the converter's folder to PATH" SecPath
  Call ReadPath
  ${If} $5 = 0
    DetailPrint "PATH is too long to change here; add $INSTDIR to it yourself."
    MessageBox MB_OK|MB_ICONEXCLAMATION "PATH is too long to change here; add $INSTDIR to it yourself." /SD IDOK
    Return
  ${EndIf}
  Call PathWithout
  ; Already on PATH: nothing to add, and nothing to take away later.
  ${If} $2 = 1
    Return
  ${EndIf}
  ${If} $1 == ""
    StrCpy $1 "$INSTDIR"
  ${Else}
    StrCpy $1 "$0;$INSTDIR"
  ${EndIf}
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
SectionEnd

!include "${__FILEDIR__}/wic.nsh"

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 = 1
    Call un.ReadPath
    ${If} $5 = 0
      DetailPrint "PATH is too long to change here; take $INSTDIR out of it yourself."
    ${Else}
      Call un.PathWithout
      ${If} $2 = 1
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\oru-load.exe"
  Delete "$INSTDIR\oru-convert.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the user put there stay.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
