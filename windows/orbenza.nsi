; SPDX-License-Identifier: MIT
; orbenza.nsi: the installer of Orbenza for Windows, made by windows/package.sh:
;
;   makensis -DVERSION=1.0.0 -DFILES=<files.nsh> -DREMOVE=<remove.nsh> -DOUTFILE=<setup.exe> -DSIZE_KB=<size>
;            [-DSIGN=<windows/sign.sh> [-DSIGN_UNINSTALLER]] [-DUNCOMPRESSED]
;
; A per-user install without administrator rights into %LOCALAPPDATA%\Programs\Orbenza, a Start-menu
; shortcut that starts the game in that folder (the game reads icons\ and writes Results.obz in its
; working folder), and an entry in the list of installed programs with an uninstaller. Results.obz holds
; the player's scores: reinstalling leaves it alone and uninstalling leaves it behind. FILES holds the
; File lines for the staged folder and REMOVE the matching Delete and RMDir lines, both written from the
; staged folder by package.sh, so that exactly what was installed is removed again.
; SIGN names windows/sign.sh, which readies the installer for Authenticode once it is written, and signs
; it when given a key; with SIGN_UNINSTALLER the uninstaller too, before it is packed into the installer.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
; A test installer (-DUNCOMPRESSED) is made in seconds; the one that ships is packed as tight as NSIS goes.
!ifdef UNCOMPRESSED
SetCompress off
!else
SetCompressor /SOLID lzma
!endif

!ifdef SIGN
!finalize 'bash "${SIGN}" installer "%1"' = 0
!ifdef SIGN_UNINSTALLER
!uninstfinalize 'bash "${SIGN}" uninstaller "%1"' = 0
!endif
!endif

!define PRODUCT "Orbenza for Windows"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orbenza"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Orbenza"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The Orbenza developers, MIT License"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetShellVarContext current
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

Section "Orbenza"
    ; The files of an earlier version go first, so none of them lingers beside the new ones.
    !include "${REMOVE}"
    SetOutPath "$INSTDIR"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcut's working folder is the folder SetOutPath set last.
    SetOutPath "$INSTDIR"
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\orbenza.exe" "" "$INSTDIR\orbenza.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Orbenza developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orbenza.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    !include "${REMOVE}"
    Delete "$INSTDIR\uninstall.exe"
    ; Not recursive: the folder stays while Results.obz (or anything else the player put there) is in it.
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
