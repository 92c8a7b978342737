; The setup program of Oru-load for Windows, made by makensis from the
; MinGW build (cmake/windows.cmake gives VERSION, VERSION_QUAD, PUBLISHER,
; HOMEPAGE, PROGRAMS, ICON, OUTFILE).
;
;   oru-load-VERSION-setup.exe [/S] [/PATH] [/D=FOLDER]
;
; /S installs without asking (the converter's folder stays off PATH unless
; /PATH is given too); /D= chooses the folder, by default the one of the
; last install, else Program Files. The uninstaller takes /S as well.
;
; Exit codes: 0 done; 1 cancelled; 2 stopped before anything was changed,
; because the viewer runs (a silent run never asks to close it); 3010 done,
; but a file in use is replaced at the next start of Windows.
Unicode true
ManifestDPIAware true
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define NAME "Oru-load"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Oru-load"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define APP_PATHS_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\oru-load.exe"
!define CLASSES "Software\Classes"
!define PROGID "OruLoad.BIN"
!define SHORTCUT "$SMPROGRAMS\Oru-load.lnk"
; Made by the viewer for its whole run (app/winstart.cpp).
!define RUNNING_MUTEX "Global\OruLoad.Viewer"
!define EXIT_VIEWER_RUNS 2
!define EXIT_REBOOT 3010

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${NAME}"
; An upgrade goes where the last install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
BrandingText "${NAME} ${VERSION}"

; ---- Version information of the setup and its uninstaller ----
VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${PUBLISHER}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "oru-load-${VERSION}-setup.exe"

; ---- Pages ----
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The descriptions go in the box below the list, which holds two lines:
; each is written to fit them in both languages, at 96 and 144 DPI alike.
!define MUI_COMPONENTSPAGE_SMALLDESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_PRE AskToCloseViewer
; The install page stays until Next, so that its details can be read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\oru-load.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(RunViewer)"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_CUSTOMFUNCTION_PRE un.AskToCloseViewer
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_UNPAGE_INSTFILES

; The system's language picks the texts: Japanese on a Japanese system,
; English everywhere else.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString SecProgramName ${LANG_ENGLISH} "Oru-load (the viewer and the converter)"
LangString SecProgramName ${LANG_JAPANESE} "Oru-load（ビューアと変換プログラム）"
LangString SecProgramText ${LANG_ENGLISH} "The viewer oru-load.exe, the converter oru-convert.exe and a Start menu entry."
LangString SecProgramText ${LANG_JAPANESE} "ビューア oru-load.exe、変換プログラム oru-convert.exe とスタートメニューの項目。"
LangString SecOpenWithName ${LANG_ENGLISH} "In $\"Open with$\" for BIN files"
LangString SecOpenWithName ${LANG_JAPANESE} "BIN ファイルの「プログラムから開く」に"
LangString SecOpenWithText ${LANG_ENGLISH} "Oru-load among the programs that open .bin files; the default one stays as it is."
LangString SecOpenWithText ${LANG_JAPANESE} ".bin を開くプログラムの一覧に Oru-load を加えます。既定は変わりません。"
LangString SecPathName ${LANG_ENGLISH} "Add the converter's folder to PATH"
LangString SecPathName ${LANG_JAPANESE} "変換プログラムのフォルダーを PATH に"
LangString SecPathText ${LANG_ENGLISH} "A command prompt then finds oru-convert by its name."
LangString SecPathText ${LANG_JAPANESE} "コマンド プロンプトで oru-convert を名前だけで使えるようにします。"
LangString PathTooLongAdd ${LANG_ENGLISH} "PATH is too long to change here; add $INSTDIR to it yourself."
LangString PathTooLongAdd ${LANG_JAPANESE} "PATH が長すぎてここでは変えられません。$INSTDIR をご自分で加えてください。"
LangString PathTooLongRemove ${LANG_ENGLISH} "PATH is too long to change here; take $INSTDIR out of it yourself."
LangString PathTooLongRemove ${LANG_JAPANESE} "PATH が長すぎてここでは変えられません。$INSTDIR をご自分で取り除いてください。"
; The buttons are labelled in the system's language, which may not be the
; setup's: no text names one.
LangString ViewerRuns ${LANG_ENGLISH} "Oru-load is running. Close it and try again."
LangString ViewerRuns ${LANG_JAPANESE} "Oru-load が実行中です。終了してから、もう一度お試しください。"
LangString RunViewer ${LANG_ENGLISH} "Run Oru-load"
LangString RunViewer ${LANG_JAPANESE} "Oru-load を起動する"
LangString TypeName ${LANG_ENGLISH} "BIN picture"
LangString TypeName ${LANG_JAPANESE} "BIN 画像"

; ---- The running viewer ----
; $0 = 1 while a viewer runs: its mutex is there (another user's answers
; "access denied"), or a window of its class (a viewer older than the
; mutex).
!macro ViewerFunctions prefix
Function ${prefix}ViewerRuns
  StrCpy $0 0
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p.r1 ?e'
  Pop $2
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $0 1
  ${ElseIf} $2 = 5
    StrCpy $0 1
  ${Else}
    FindWindow $1 "oru-load"
    ${If} $1 P<> 0
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
FunctionEnd

; Nothing is changed while the viewer runs: a silent run stops, and the user
; is asked to close it until it is closed or the setup is cancelled.
Function ${prefix}AskToCloseViewer
  ${Do}
    Call ${prefix}ViewerRuns
    ${IfThen} $0 = 0 ${|} ${ExitDo} ${|}
    ${If} ${Silent}
      SetErrorLevel ${EXIT_VIEWER_RUNS}
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ViewerRuns)" IDRETRY retry
    SetErrorLevel 1
    Quit
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro ViewerFunctions ""
!insertmacro ViewerFunctions "un."

; A program file: written beside the old one, then put in its place; an old
; one still in use is replaced at the next start of Windows.
!macro PlaceProgram name
  File "/oname=$INSTDIR\${name}.new" "${PROGRAMS}/${name}"
  Delete /REBOOTOK "$INSTDIR\${name}"
  Rename /REBOOTOK "$INSTDIR\${name}.new" "$INSTDIR\${name}"
!macroend

; ---- Sections ----
Section "$(SecProgramName)" SecProgram
  SectionIn RO
  ; For every user: the shortcut goes to the common Start menu.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !insertmacro PlaceProgram "oru-load.exe"
  !insertmacro PlaceProgram "oru-convert.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\oru-load.exe" "" "$INSTDIR\oru-load.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "${HOMEPAGE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\oru-load.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; App Paths: Win+R and "start" find the viewer by its name.
  WriteRegStr HKLM "${APP_PATHS_KEY}" "" "$INSTDIR\oru-load.exe"
  WriteRegStr HKLM "${APP_PATHS_KEY}" "Path" "$INSTDIR"
SectionEnd

; "Open with": the viewer as an application for .bin files and a file type
; of its own among the extension's candidates, never the extension's
; default (most .bin files are no pictures).
Section "$(SecOpenWithName)" SecOpenWith
  WriteRegStr HKLM "${CLASSES}\Applications\oru-load.exe" "FriendlyAppName" "${NAME}"
  WriteRegStr HKLM "${CLASSES}\Applications\oru-load.exe\SupportedTypes" ".bin" ""
  WriteRegStr HKLM "${CLASSES}\Applications\oru-load.exe\DefaultIcon" "" "$INSTDIR\oru-load.exe,0"
  WriteRegStr HKLM "${CLASSES}\Applications\oru-load.exe\shell\open\command" "" '"$INSTDIR\oru-load.exe" "%1"'
  WriteRegStr HKLM "${CLASSES}\${PROGID}" "" "$(TypeName)"
  WriteRegStr HKLM "${CLASSES}\${PROGID}" "FriendlyTypeName" "$(TypeName)"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\oru-load.exe,0"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\oru-load.exe" "%1"'
  WriteRegNone HKLM "${CLASSES}\.bin\OpenWithProgids" "${PROGID}"
  ; SHCNE_ASSOCCHANGED: Explorer reads the file types again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; Optional parts with an installer of their own come as an include file
; each, holding their Section, its "un." Section and, if they want a text
; on the components page, a macro OruPartDescriptions: the WIC decoder.
!include "${__FILEDIR__}/wic.nsh"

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

Section /o "$(SecPathName)" SecPath
  Call ReadPath
  ${If} $5 = 0
    DetailPrint "$(PathTooLongAdd)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathTooLongAdd)" /SD IDOK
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


Section "-EstimatedSize"
  ; Last, so that it counts what every part put into the folder.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(SecProgramText)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecOpenWith} $(SecOpenWithText)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(SecPathText)
  !ifmacrodef OruPartDescriptions
    !insertmacro OruPartDescriptions
  !endif
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
  ; Silent: stop at once, before anything is written.
  ${If} ${Silent}
    Call AskToCloseViewer
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel ${EXIT_REBOOT}
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${Silent}
    Call un.AskToCloseViewer
  ${EndIf}
FunctionEnd

Function un.onUninstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel ${EXIT_REBOOT}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 = 1
    Call un.ReadPath
    ${If} $5 = 0
      DetailPrint "$(PathTooLongRemove)"
    ${Else}
      Call un.PathWithout
      ${If} $2 = 1
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Delete "${SHORTCUT}"
  Delete /REBOOTOK "$INSTDIR\oru-load.exe"
  Delete /REBOOTOK "$INSTDIR\oru-convert.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the user put there stay. Run in place (_?=), the
  ; uninstaller cannot remove itself: it and its folder are left to whoever
  ; ran it, and no restart is asked for.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
  ${Else}
    RMDir /REBOOTOK "$INSTDIR"
  ${EndIf}

  DeleteRegKey HKLM "${CLASSES}\Applications\oru-load.exe"
  DeleteRegKey HKLM "${CLASSES}\${PROGID}"
  DeleteRegValue HKLM "${CLASSES}\.bin\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKLM "${CLASSES}\.bin\OpenWithProgids"
  DeleteRegKey /ifempty HKLM "${CLASSES}\.bin"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  DeleteRegKey HKLM "${APP_PATHS_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
