// The base of a program that runs as a service of the per-user service manager or as a plain
// console program, and that installs and removes itself as a service. It uses wxWidgets' base
// library only.
//
// A program derives its class, implements OnServiceRun and registers it with
// wxIMPLEMENT_APP_CONSOLE. Switches ("-" or "/", short or long): c/console runs the work on the
// main thread, i/install and u/uninstall register and remove the service, h/help prints the
// usage and ends with 0; without a switch the program serves the manager that started it.
// OnServiceRun must return soon after OnStopRequest, which comes on another thread: under the
// manager for a stop or shut-down control (SIGINT and SIGTERM to the service are the same), in
// console mode for SIGINT and SIGTERM.
//
// Under the manager the process starts in its service directory, with standard output and error
// going to output.log there and an environment of HOME, USER, LOGNAME, a fixed PATH and the
// installer's locale, TZ, TMPDIR and XDG folders: the per-user folders resolve as in the
// installer's session. A derived OnInit calls this OnInit first and sets up its data folder and
// log only in the modes Console and Service.
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>

#include <mutex>
#include <string>

#include "FWEvent.h"
#include "FWException.h"
#include "FWServiceFiles.h"
#include "FWServiceRuntime.h"

class wxDaemonApplication : public wxAppConsole {
public:
    enum RunMode {
        Console = 0,
        Install = 1,
        Service = 2,
        Uninstall = 3,
        Undefined = 4,
        // Started by the autostart entry at login: asks the manager to start the service.
        Autostart = 5,
        // -h/--help: the usage was printed; nothing else runs.
        Help = 6,
    };

    wxDaemonApplication();

    bool OnInit() override;
    int OnRun() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // Prints the usage and goes on in mode Help, which ends with 0.
    bool OnCmdLineHelp(wxCmdLineParser& parser) override;
    // Nothing to yield to: the program has no event loop.
    bool Yield(bool onlyIfNeeded = false);

    // The exit code after a successful install; 0.
    virtual int OnInstalled();
    // The work. It sets m_failed before it returns: true when it ended because of an error.
    virtual int OnServiceRun() = 0;
    // The exit code after a successful uninstall; 0.
    virtual int OnUninstalled();
    // Reports an error; every error the base catches comes here. Writes the text to the console.
    virtual void OnException(const FWException& exception);
    // A stop was asked for; runs on another thread than the work and must return at once.
    virtual void OnStopRequest();

    // The running application.
    static wxDaemonApplication* GetApp();
    RunMode GetMode() const { return m_mode; }
    const std::string& GetServiceName() const { return m_serviceName; }

protected:
    // Written by OnServiceRun before it returns; read once the work has ended.
    bool m_failed = false;
    RunMode m_mode = Undefined;
    std::string m_serviceName;
    std::string m_fileName;
    std::string m_modulePath;
    // Made with the application, so a late control never finds it gone.
    FWEvent m_stopEvent;
    // The reported record, written by the service thread and the control handler.
    std::mutex m_statusLock;
    FWServiceStatus m_status;
    FWServiceStatusHandle m_statusHandle = nullptr;

private:
    static void ServiceMainEntry();
    static void ControlHandlerEntry(uint32_t control);
    static int WorkerMain();

    void ServiceMain();
    void ControlHandler(uint32_t control);
    int RunConsole();
    // Reports m_status as it stands; the caller holds m_statusLock.
    bool ReportStatus();
};
