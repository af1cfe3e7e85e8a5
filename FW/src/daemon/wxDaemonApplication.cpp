/*
 * Runs a console program in one of several modes chosen by command-line switch: under the service
 * manager, as a plain console program, or to install or uninstall itself as a service. OnInit
 * rewrites "/long" arguments to "--long" before the base class parses them. OnCmdLineParsed or
 * OnCmdLineHelp then picks the mode, and OnInit fills in the service name, file name and module
 * path. OnRun dispatches on the mode. Under the manager, ServiceMain reports Running, runs
 * OnServiceRun on a worker thread and waits on m_stopEvent, which is set by ControlHandler for a
 * stop or shut-down control, or by the worker when the work ends. m_status is shared by the
 * service thread and the control handler under m_statusLock, and every exception these methods
 * catch goes to OnException through ReportCurrentException.
 */
#include "wxDaemonApplication.h"

#include <wx/msgout.h>

#include <cerrno>
#include <cstdio>
#include <typeinfo>

#include "FWBaseType.h"
#include "FWDynamicInfo.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWServiceController.h"
#include "FWThread.h"

namespace {

// One switch: the short and long names handed to the parser, its usage text, and the mode it
// selects.
struct SwitchEntry {
    const char* shortName;
    const char* longName;
    const char* description;
    wxDaemonApplication::RunMode mode;
};

// In the order in which they are tested: the first one given wins.
const SwitchEntry Switches[] = {
    {"c", "console", "run as console program", wxDaemonApplication::Console},
    {"i", "install", "install service", wxDaemonApplication::Install},
    {"u", "uninstall", "uninstall service", wxDaemonApplication::Uninstall},
    {"h", "help", "show this help", wxDaemonApplication::Help},
};

const char* const SwitchCharacters = "-/";
const char* const LongSwitchPrefix = "--";

// The service type, accepted controls and wait hint that ServiceMain puts in the Running record.
constexpr uint32_t ReportedServiceType = FWServiceWin32OwnProcess | FWServiceWin32ShareProcess;
constexpr uint32_t AcceptedControls = FWServiceAcceptStop | FWServiceAcceptShutdown;
constexpr uint32_t ReportedWaitHint = 400;
// The code FWTerminateProcess ends the process with when the work failed under the manager.
constexpr int TerminatedExitCode = -1;

// Without a message output the text goes to stderr, and only that path adds a newline.
void PrintMessage(const std::string& text) {
    wxMessageOutput* output = wxMessageOutput::Get();
    if (output != nullptr) {
        output->Printf("%s", wxString::FromUTF8(text));
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// The parser takes "/install" for the short switch "i" followed by text: a long switch given with
// "/" is handed to it in its "--" form.
wxString LongFormOf(const wxString& argument) {
    // "/install" becomes "--install", while "/i", "-c" and any text that is not exactly "/" plus a
    // long name come back unchanged.
    for (const SwitchEntry& entry : Switches) {
        if (argument == wxString("/") + entry.longName) {
            return wxString(LongSwitchPrefix) + entry.longName;
        }
    }
    return argument;
}

// Reports the exception being handled through the application's OnException; anything that is
// not an FWException is wrapped as an unhandled exception.
void ReportCurrentException(wxDaemonApplication& application) {
    try {
        // Rethrows the active exception, so this may be called only from inside a catch block.
        throw;
    } catch (const FWException& e) {
        application.OnException(e);
    } catch (const std::exception& e) {
        // The wrapped text is the dynamic type name of the exception followed by its what() text.
        application.OnException(
            FWEUnhandledException(__FILE__, __LINE__, FWTypeName(typeid(e)) + " " + e.what()));
    } catch (...) {
        application.OnException(FWEUnhandledException(__FILE__, __LINE__, "no information available"));
    }
}

}  // namespace

wxDaemonApplication::wxDaemonApplication() = default;

bool wxDaemonApplication::OnInit() {
    try {
        // The arguments are rewritten here because the base OnInit below is what runs the parser.
        wxArrayString arguments = argv.GetArguments();
        std::vector<std::wstring> texts;
        for (const wxString& argument : arguments) {
            texts.push_back(LongFormOf(argument).ToStdWstring());
        }
        // Null-terminated like a C argv; texts is not touched after this, so the pointers into it
        // stay valid.
        std::vector<wchar_t*> pointers;
        for (std::wstring& text : texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        argv.Init(static_cast<int>(texts.size()), pointers.data());

        // The base OnInit parses the command line and calls OnInitCmdLine and then OnCmdLineParsed
        // or OnCmdLineHelp, so m_mode is set after this call; a parse error returns false.
        if (!wxAppConsole::OnInit()) {
            return false;
        }
        FWRuntimeInfo info;
        // For example, a product name of "Foo" gives the service name "FooService".
        m_serviceName = info.GetValue("ProductName") + "Service";
        m_fileName = info.GetValue("FileName");
        m_modulePath = FWFileGetModulePath();
        // Only a run with no switch becomes Autostart.
        if (m_mode == Service && FWServiceIsAutostartRequest(m_serviceName)) {
            m_mode = Autostart;
        }
        return true;
    } catch (...) {
        ReportCurrentException(*this);
        return false;
    }
}

void wxDaemonApplication::OnInitCmdLine(wxCmdLineParser& parser) {
    for (const SwitchEntry& entry : Switches) {
        // Only the Help row carries the help flag, which makes the parser call OnCmdLineHelp.
        parser.AddSwitch(entry.shortName, entry.longName, entry.description,
                         entry.mode == Help ? wxCMD_LINE_OPTION_HELP : 0);
    }
    parser.SetSwitchChars(SwitchCharacters);
}

bool wxDaemonApplication::OnCmdLineParsed(wxCmdLineParser& parser) {
    // With no switch the mode is Service. Otherwise the first table row found wins, so "-u -i"
    // installs because Install comes before Uninstall.
    m_mode = Service;
    for (const SwitchEntry& entry : Switches) {
        if (parser.Found(entry.shortName)) {
            m_mode = entry.mode;
            break;
        }
    }
    return true;
}

bool wxDaemonApplication::OnCmdLineHelp(wxCmdLineParser& parser) {
    parser.Usage();
    m_mode = Help;
    // Returning true lets OnInit succeed, so OnRun runs and returns 0 for Help.
    return true;
}

bool wxDaemonApplication::Yield(bool) {
    return true;
}

int wxDaemonApplication::OnRun() {
    try {
        switch (m_mode) {
            case Console:
                return RunConsole();
            case Install:
                FWServiceInstall(m_serviceName, m_fileName, m_modulePath, "", "");
                PrintMessage(m_serviceName + " installed");
                // The exit code comes from the overridable hook.
                return OnInstalled();
            case Uninstall:
                FWServiceUninstall(m_serviceName);
                PrintMessage(m_serviceName + " uninstalled");
                return OnUninstalled();
            case Autostart:
                // The service is started only if it is not already running, and the result is 0
                // either way.
                if (!FWServiceIsRunning(m_serviceName)) {
                    FWServiceStart(m_serviceName);
                }
                return 0;
            case Help:
                return 0;
            default: {
                // The dispatcher table has this service's name, ending with a null row. Once the
                // dispatcher returns, the exit code ServiceMain stored becomes the process's exit
                // code.
                const FWServiceTableEntry table[] = {{m_serviceName.c_str(), &ServiceMainEntry},
                                                     {nullptr, nullptr}};
                if (!FWStartServiceCtrlDispatcher(table)) {
                    // Taken before anything else can change errno.
                    const int error = errno;
                    FW_THROW(FWEOperationFailed, "start service", FWGetWindowsErrorText(error));
                }
                // Locked because the control handler may still be writing m_status.
                std::lock_guard<std::mutex> guard(m_statusLock);
                return static_cast<int>(m_status.win32ExitCode);
            }
        }
    } catch (...) {
        ReportCurrentException(*this);
        return -1;
    }
}

int wxDaemonApplication::RunConsole() {
    // A Ctrl-C or a SIGTERM asks the work to stop, as a stop control would under the manager.
    FWStopSignalWatch watch([this] { OnStopRequest(); });
    // The work runs on the main thread, and its return value is the exit code.
    return OnServiceRun();
}

int wxDaemonApplication::OnInstalled() {
    return 0;
}

int wxDaemonApplication::OnUninstalled() {
    return 0;
}

void wxDaemonApplication::OnException(const FWException& exception) {
    PrintMessage(exception.GetText());
}

void wxDaemonApplication::OnStopRequest() {}

wxDaemonApplication* wxDaemonApplication::GetApp() {
    // Null when there is no application or it does not derive from this class.
    return dynamic_cast<wxDaemonApplication*>(wxAppConsole::GetInstance());
}

// Static entry points are needed because the dispatcher and the control registration take plain
// function pointers; they reach the instance through GetApp.
void wxDaemonApplication::ServiceMainEntry() {
    if (wxDaemonApplication* application = GetApp()) {
        application->ServiceMain();
    }
}

void wxDaemonApplication::ControlHandlerEntry(uint32_t control) {
    if (wxDaemonApplication* application = GetApp()) {
        application->ControlHandler(control);
    }
}

bool wxDaemonApplication::ReportStatus() {
    return FWSetServiceStatus(m_statusHandle, m_status);
}

void wxDaemonApplication::ServiceMain() {
    uint32_t exitCode = 0;
    try {
        // Cleared first, so the Wait below returns only for a stop or for the end of this run's
        // work.
        m_stopEvent.Reset();
        // Registered before the first report, because ReportStatus needs m_statusHandle.
        m_statusHandle = FWRegisterServiceCtrlHandler(m_serviceName, &ControlHandlerEntry);
        if (m_statusHandle == nullptr) {
            FW_THROW(FWEOperationFailed, "register svc ctrl handler", FWGetLastErrorText());
        }
        {
            std::lock_guard<std::mutex> guard(m_statusLock);
            // A fresh record, so no field from an earlier report carries over.
            m_status = FWServiceStatus();
            m_status.serviceType = ReportedServiceType;
            m_status.currentState = FWServiceRunning;
            m_status.controlsAccepted = AcceptedControls;
            m_status.waitHint = ReportedWaitHint;
            if (!ReportStatus()) {
                FW_THROW(FWEOperationFailed, "set init status", FWGetLastErrorText());
            }
        }
        FWFunctionThread<int (*)()> worker(&WorkerMain);
        worker.Run();
        m_stopEvent.Wait();
        // The worker is joined after the stop event; any nonzero result, such as 3 or -1, gives
        // exit code 1.
        exitCode = worker.Wait() != 0 ? 1 : 0;
    } catch (...) {
        ReportCurrentException(*this);
        exitCode = 1;
    }

    // Held through the final report, so a control arriving now cannot report in between.
    std::unique_lock<std::mutex> guard(m_statusLock);
    m_status.win32ExitCode = exitCode;
    if (m_failed && exitCode != 0) {
        // The work failed: the process ends without a stop report, which the manager takes as a
        // failure.
        guard.unlock();
        OnExit();
        FWTerminateProcess(TerminatedExitCode);
    }
    m_status.currentState = FWServiceStopped;
    if (!ReportStatus()) {
        const FWEOperationFailed failure(__FILE__, __LINE__, "set exit status", FWGetLastErrorText());
        // Released before calling the overridable OnException.
        guard.unlock();
        OnException(failure);
    }
}

void wxDaemonApplication::ControlHandler(uint32_t control) {
    if (control == FWServiceControlStop || control == FWServiceControlShutdown) {
        {
            std::lock_guard<std::mutex> guard(m_statusLock);
            // Once the event is set, by an earlier stop or by the worker ending, further stop
            // controls do nothing.
            if (m_stopEvent.IsSet()) {
                return;
            }
            // StopPending is reported and the event set under the lock, so ServiceMain's later
            // Stopped report always comes after this one.
            m_status.currentState = FWServiceStopPending;
            ReportStatus();
            m_stopEvent.Set();
        }
        // Called outside the lock.
        OnStopRequest();
        return;
    }
    std::lock_guard<std::mutex> guard(m_statusLock);
    // Any other control re-reports the current record unchanged.
    ReportStatus();
}

int wxDaemonApplication::WorkerMain() {
    wxDaemonApplication* application = GetApp();
    int result = -1;
    try {
        result = application->OnServiceRun();
    } catch (...) {
        // An exception from the work gives -1.
        ReportCurrentException(*application);
        result = -1;
    }
    // Also when no stop was asked for: the service thread goes on once the work has ended.
    application->m_stopEvent.Set();
    return result;
}
