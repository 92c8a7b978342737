; The BIN picture decoder for the Windows Imaging Component, as a part of
; the setup of its own: oru-bin-wic.dll for each side of the system (the
; 32-bit one in the 32-bit system folder, SysWOW64 on 64-bit Windows; the
; 64-bit one in the real System32), each registered by its own
; DllRegisterServer in the registry view of its bitness, and both taken away
; by the uninstaller.
;
; oru-load.nsi includes this after its sections; makensis is given WIC32
; (the i686 DLL) and, when the x86-64 one was built, WIC64.
!include LogicLib.nsh
!include x64.nsh

!define WIC_DLL "oru-bin-wic.dll"
; SHCNE_ASSOCCHANGED: Explorer drops the blank thumbnails of .bin files it
; has drawn before, and asks again.
!define WIC_NOTIFY "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"

LangString SecWicName ${LANG_ENGLISH} "BIN pictures in other programs"
LangString SecWicName ${LANG_JAPANESE} "ほかのプログラムでも BIN 画像を表示"
LangString SecWicText ${LANG_ENGLISH} "A WIC decoder: Explorer's thumbnails and preview, Photos, Paint and others show BIN pictures."
LangString SecWicText ${LANG_JAPANESE} "WIC のデコーダー。エクスプローラーの縮小版、フォト、ペイントなどで BIN 画像を表示します。"

!macro OruPartDescriptions
  !insertmacro MUI_DESCRIPTION_TEXT ${SecWic} $(SecWicText)
!macroend

Section "$(SecWicName)" SecWic
  SetOutPath "$SYSDIR"
  File "/oname=${WIC_DLL}" "${WIC32}"
  ClearErrors
  RegDLL "$SYSDIR\${WIC_DLL}"
  ${If} ${Errors}
    DetailPrint "The 32-bit decoder could not be registered."
  ${EndIf}
!ifdef WIC64
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    SetOutPath "$SYSDIR"
    File "/oname=${WIC_DLL}" "${WIC64}"
    ; This setup is a 32-bit program: the 64-bit regsvr32 loads the DLL.
    ExecWait '"$SYSDIR\regsvr32.exe" /s "$SYSDIR\${WIC_DLL}"' $0
    ${If} $0 != 0
      DetailPrint "The 64-bit decoder could not be registered ($0)."
    ${EndIf}
    ${EnableX64FSRedirection}
  ${EndIf}
!endif
  System::Call "${WIC_NOTIFY}"
SectionEnd

Section "un.WIC decoder"
  UnRegDLL "$SYSDIR\${WIC_DLL}"
  Delete /REBOOTOK "$SYSDIR\${WIC_DLL}"
!ifdef WIC64
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$SYSDIR\${WIC_DLL}"'
    ; Explorer may hold it: then it goes at the next start.
    Delete /REBOOTOK "$SYSDIR\${WIC_DLL}"
    ${EnableX64FSRedirection}
  ${EndIf}
!endif
  System::Call "${WIC_NOTIFY}"
SectionEnd
