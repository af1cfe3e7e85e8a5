// The service program: runs the scheduled tasks unattended, under the service manager or as a
// console program (-c), and installs (-i) and removes (-u) itself as a service.
#include <exception>
#include <typeinfo>

#include "ArchiveGlobals.h"
#include "ArchiveReflection.h"
#include "FWBaseType.h"
#include "FWLogStream.h"
#include "VelsumServiceLoop.h"
#include "wxDaemonApplication.h"

class VelsumService : public wxDaemonApplication {
public:
    bool OnInit() override;
    int OnExit() override;
    int OnServiceRun() override;
    void OnException(const FWException& exception) override;
    void OnStopRequest() override;

private:
    // Console and service runs keep a log; install and uninstall do not.
    bool RunsWork() const { return m_mode == Console || m_mode == Service; }
};

bool VelsumService::OnInit() {
    if (!wxDaemonApplication::OnInit()) {
        return false;
    }
    if (!RunsWork()) {
        return true;
    }
    try {
        VelsumServiceOpenLog();
        ArchiveRegisterClasses();
        ArchiveCancelFlag = false;
        return true;
    } catch (const FWException& e) {
        OnException(e);
    } catch (const std::exception& e) {
        OnException(FWEUnhandledException(__FILE__, __LINE__, FWTypeName(typeid(e)) + " " + e.what()));
    }
    return false;
}

int VelsumService::OnExit() {
    if (RunsWork()) {
        VelsumServiceCloseLog();
    }
    return wxDaemonApplication::OnExit();
}

int VelsumService::OnServiceRun() {
    VelsumServiceLoop loop([this](const FWException& exception) { OnException(exception); },
                           m_mode == Service);
    m_failed = loop.Run();
    return m_failed ? 1 : 0;
}

void VelsumService::OnException(const FWException& exception) {
    if (FWGlobalLog.IsOpen()) {
        FWGlobalLog.WriteText(exception.GetText());
    } else {
        wxDaemonApplication::OnException(exception);
    }
}

void VelsumService::OnStopRequest() {
    // Runs on another thread: the loop and the engine see the flag at their next test.
    ArchiveCancelFlag = true;
}

wxIMPLEMENT_APP_CONSOLE(VelsumService);
