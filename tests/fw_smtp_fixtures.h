// A real mail server for tests: Debian's aiosmtpd on a free 127.0.0.1 port, started and stopped by
// the test, and the messages it saved. Every wait is bounded.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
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
    // host: "127.0.0.1", or "::1" for the IPv6 loopback.
    explicit AiosmtpdServer(bool tls, const std::string& host = kLoopback)
        : host_(host), port_(ReservedPort(host)) {
        // The handler module that aiosmtpd loads through -c, from the tree root that PYTHONPATH
        // names. handle_RCPT answers 550 for any address ending in @refused.invalid and otherwise
        // records the recipient. handle_DATA numbers messages from 1 per server process and writes
        // each one to mailN.tmp before renaming it to mailN.eml, so an .eml file is always
        // complete. Each file holds a "TLS True/False" line, a FROM line, one TO line per accepted
        // recipient, a blank line, and then the message bytes exactly as received.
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
        // The handler writes into this directory without creating it, so it must exist before the
        // server starts.
        tree_.MakeDirectory("mail");
        // -l takes host and port joined by a single colon; unlike Address(), an IPv6 host gets no
        // brackets here.
        std::vector<std::string> arguments = {
            "/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", host_ + ":" + std::to_string(port_)};
        // With a certificate, the real server refuses mail that does not come over STARTTLS, as
        // RealServerRequiresSTARTTLSWhenItHasACertificate expects with its 530 reply.
        if (tls) {
            const TestCertificates& certificates = TestCertificates::Shared();
            arguments.insert(arguments.end(), {"--tlscert", certificates.ServerCertificate(), "--tlskey",
                                               certificates.ServerKey()});
        }
        // The handler class comes last, followed by its one argument; from_cli takes that argument
        // as the mail directory.
        arguments.insert(arguments.end(), {"-c", "velsum_mail_saver.Saver", tree_.Path("mail")});
        // These pointers point into the strings in arguments, so arguments must stay unchanged
        // until posix_spawn has returned.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // This environment replaces the test process's own. PYTHONPATH lets python import
        // velsum_mail_saver from the tree root.
        std::vector<std::string> environment = {"PYTHONPATH=" + tree_.Root(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        // posix_spawn does not search PATH, so argv[0] must be a full path. If the spawn fails,
        // pid_ stays -1 and ready_ stays false, so the destructor does nothing.
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
            return;
        }
        // The server counts as ready only once a TCP connect to its port succeeds, not merely once
        // the process has started.
        ready_ = WaitUntilListening();
    }
    AiosmtpdServer(const AiosmtpdServer&) = delete;
    AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;
    // pid_ is at most 0 when the spawn failed or when WaitUntilListening already reaped a child
    // that exited early, so no process can be signalled twice.
    ~AiosmtpdServer() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        // The process gets up to kPatience to exit after SIGTERM, checked every 10 ms. After that
        // it gets SIGKILL and a blocking waitpid, so no zombie is left behind.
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
    // "host:port", with the host in brackets when it is an IPv6 address.
    std::string Address() const {
        const bool ipv6 = host_.find(':') != std::string::npos;
        return (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
    }
    // This file exists only after the handler's rename, which happens before it answers 250. Once
    // FWSendMail has returned, the file is already in place.
    std::string MessagePath(int n) const { return tree_.Path("mail/mail" + std::to_string(n) + ".eml"); }
    // The saved file of the nth message (from 1), or the empty text.
    std::string Message(int n) const {
        // A missing file reads as the empty text, which the STARTTLS-required test relies on to
        // show that nothing was saved.
        std::ifstream in(MessagePath(n), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // Each round first checks whether the child has exited. If it has, the child is reaped and
    // pid_ is set to -1. Otherwise the round tries a TCP connect to the loopback address of
    // host_'s family and the reserved port, and retries every 20 ms until kPatience runs out.
    bool WaitUntilListening() {
        const auto end = Clock::now() + kPatience;
        while (Clock::now() < end) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            sockaddr_storage address{};
            socklen_t length = 0;
            if (host_.find(':') != std::string::npos) {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
                v6->sin6_family = AF_INET6;
                v6->sin6_port = htons(static_cast<uint16_t>(port_));
                v6->sin6_addr = in6addr_loopback;
                length = sizeof *v6;
            } else {
                auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
                v4->sin_family = AF_INET;
                v4->sin_port = htons(static_cast<uint16_t>(port_));
                v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                length = sizeof *v4;
            }
            // If socket fails, fd is -1, so connect fails and the loop simply tries again on the
            // next round.
            const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
            ::close(fd);
            if (connected) {
                return true;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    // tree_ is the first member, so it is built before the constructor body writes to it. It is
    // also destroyed last, after the destructor has stopped the process that uses its files.
    TempTree tree_;
    std::string host_;
    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A saved message: the envelope lines, then the message's own bytes.
struct SavedMail {
    // The split happens at the first blank line. The envelope keeps the newline that ends the last
    // TO line, because the cut is at split + 1. For example, "TLS False\nFROM x\nTO y\n\nbody"
    // gives envelope "TLS False\nFROM x\nTO y\n" and content "body". With no blank line, split + 1
    // wraps around to 0, so both parts come out empty, as they do for an empty file.
    explicit SavedMail(const std::string& file) {
        const size_t split = file.find("\n\n");
        envelope = file.substr(0, split + 1);
        content = split == std::string::npos ? std::string() : file.substr(split + 2);
    }
    // Each line ending in CR LF yields the text before its first colon. The loop stops at the
    // empty line that ends the header, where end equals start, or when no CR LF is left. For
    // example, "From: a\r\nTo: b\r\n\r\nx" gives {"From", "To"}.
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
        // The body starts after the first blank CR LF line. A message without one has an empty
        // body.
        const size_t split = content.find("\r\n\r\n");
        return split == std::string::npos ? std::string() : content.substr(split + 4);
    }

    std::string envelope;
    std::string content;
};

// What an independent mail reader makes of a saved message: Python's own e-mail parser, which
// undoes the transfer encoding.
struct ReaderView {
    // get_content_type always returns lower case. get_content_charset returns the charset
    // lowercased, or None, which the script prints as the text "None".
    std::string type;
    std::string charset;
    std::string body;
};

// The script drops the envelope by splitting at the first blank line and parses the rest. It
// prints the type and charset, one line each, followed by the payload decoded from its transfer
// encoding. The script is wrapped in double quotes for the shell and the path in single quotes.
inline ReaderView ReadWithPython(const std::string& savedFile) {
    const std::string script =
        "import sys, email\n"
        "data = open(sys.argv[1], 'rb').read().split(b'\\n\\n', 1)[1]\n"
        "m = email.message_from_bytes(data)\n"
        "head = '%s\\n%s\\n' % (m.get_content_type(), m.get_content_charset())\n"
        "sys.stdout.buffer.write(head.encode() + m.get_payload(decode=True))\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + savedFile + "'";
    ReaderView view;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return view;
    }
    std::string output;
    char buffer[4096];
    // The loop reads until end of file, so the whole output of the python process is collected
    // before it is parsed.
    for (size_t count; (count = ::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, count);
    }
    ::pclose(pipe);
    // The first two lines are the type and the charset, and everything after them is the body,
    // byte for byte. For example, "text/plain\nutf-8\nhi\n" gives body "hi\n". Output with fewer
    // than two newlines, such as when python fails, leaves all fields empty.
    const size_t first = output.find('\n');
    const size_t second = first == std::string::npos ? first : output.find('\n', first + 1);
    if (second == std::string::npos) {
        return view;
    }
    view.type = output.substr(0, first);
    view.charset = output.substr(first + 1, second - first - 1);
    view.body = output.substr(second + 1);
    return view;
}

}  // namespace socket_test
