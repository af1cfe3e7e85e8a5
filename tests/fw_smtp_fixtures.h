// A real mail server for tests: Debian's aiosmtpd on a free 127.0.0.1 port, started and stopped by
// the test, and the messages it saved. Every wait is bounded.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fw_socket_fixtures.h"

namespace socket_test {

// Debian's aiosmtpd on a free loopback port, saving each message as its envelope and exact bytes.
// It refuses every recipient at the domain "refused.invalid".
class AiosmtpdServer {
public:
    explicit AiosmtpdServer(bool tls) : port_(UnusedPort()) {
        tree_.WriteFile("velsum_mail_saver.py",
                        "import os\n"
                        "class Saver:\n"
                        "    def __init__(self, directory):\n"
                        "        self.directory = directory\n"
                        "        self.count = 0\n"
                        "    @classmethod\n"
                        "    def from_cli(cls, parser, *args):\n"
                        "        return cls(args[0])\n"
                        "    async def handle_RCPT(self, server, session, envelope, address, options):\n"
                        "        if address.endswith('@refused.invalid'):\n"
                        "            return '550 5.1.1 <%s>: Recipient address rejected' % address\n"
                        "        envelope.rcpt_tos.append(address)\n"
                        "        return '250 OK'\n"
                        "    async def handle_DATA(self, server, session, envelope):\n"
                        "        self.count += 1\n"
                        "        path = os.path.join(self.directory, 'mail%d' % self.count)\n"
                        "        with open(path + '.tmp', 'wb') as f:\n"
                        "            f.write(('TLS %s\\n' % (session.ssl is not None)).encode())\n"
                        "            f.write(('FROM %s\\n' % envelope.mail_from).encode())\n"
                        "            for r in envelope.rcpt_tos:\n"
                        "                f.write(('TO %s\\n' % r).encode())\n"
                        "            f.write(b'\\n' + envelope.original_content)\n"
                        "        os.rename(path + '.tmp', path + '.eml')\n"
                        "        return '250 OK'\n");
        tree_.MakeDirectory("mail");
        std::vector<std::string> arguments = {"/usr/bin/python3",
                                              "-m",
                                              "aiosmtpd",
                                              "-n",
                                              "-l",
                                              std::string(kLoopback) + ":" + std::to_string(port_)};
        if (tls) {
            const TestCertificates& certificates = TestCertificates::Shared();
            arguments.insert(arguments.end(), {"--tlscert", certificates.ServerCertificate(), "--tlskey",
                                               certificates.ServerKey()});
        }
        arguments.insert(arguments.end(), {"-c", "velsum_mail_saver.Saver", tree_.Path("mail")});
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment = {"PYTHONPATH=" + tree_.Root(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
            return;
        }
        ready_ = WaitUntilListening();
    }
    AiosmtpdServer(const AiosmtpdServer&) = delete;
    AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;
    ~AiosmtpdServer() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        const auto end = Clock::now() + kPatience;
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
    }

    bool IsReady() const { return ready_; }
    std::string Address() const { return std::string(kLoopback) + ":" + std::to_string(port_); }
    // The saved file of the nth message (from 1), or the empty text.
    std::string Message(int n) const {
        std::ifstream in(tree_.Path("mail/mail" + std::to_string(n) + ".eml"), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    bool WaitUntilListening() {
        const auto end = Clock::now() + kPatience;
        while (Clock::now() < end) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (connected) {
                return true;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    TempTree tree_;
    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A saved message: the envelope lines, then the message's own bytes.
struct SavedMail {
    explicit SavedMail(const std::string& file) {
        const size_t split = file.find("\n\n");
        envelope = file.substr(0, split + 1);
        content = split == std::string::npos ? std::string() : file.substr(split + 2);
    }
    std::vector<std::string> HeaderNames() const {
        std::vector<std::string> names;
        size_t start = 0;
        for (size_t end = content.find("\r\n"); end != std::string::npos && end != start;
             end = content.find("\r\n", start)) {
            names.push_back(content.substr(start, content.find(':', start) - start));
            start = end + 2;
        }
        return names;
    }
    std::string Body() const {
        const size_t split = content.find("\r\n\r\n");
        return split == std::string::npos ? std::string() : content.substr(split + 4);
    }

    std::string envelope;
    std::string content;
};

}  // namespace socket_test
