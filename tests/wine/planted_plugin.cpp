// SPDX-License-Identifier: MIT
// planted_plugin.cpp: a DLL that passes for one of the Qt plugins the game uses (the Windows platform, the
// .ico reader or the Vista style: ORBENZA_PLANTED_KIND picks which), as another program might leave it in a
// folder that QT_PLUGIN_PATH or a Qt prefix names. A Qt that looks for plugins in files finds its metadata
// and loads it; loaded, it leaves the file "<its own path>.loaded" beside itself. The game must never load it.
#include <QtCore/QObject>
#include <QtCore/QtPlugin>

#include <windows.h>

class PlantedPlugin : public QObject {
    Q_OBJECT
#if ORBENZA_PLANTED_KIND == 1
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "planted_platform.json")
#elif ORBENZA_PLANTED_KIND == 2
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "planted_ico.json")
#else
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QStyleFactoryInterface" FILE "planted_style.json")
#endif
};

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH + 8] = {};
        const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcatW(path, L".loaded");
            HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (marker != INVALID_HANDLE_VALUE)
                CloseHandle(marker);
        }
    }
    return TRUE;
}

#include "planted_plugin.moc"
