#include "platform/host/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <string_view>

namespace host {
namespace {

constexpr uint32_t MaxPort = 65535;
constexpr uint32_t Decimal = 10;
constexpr char DriveSeparator = '=';
constexpr char PipeMark = '|';

constexpr const char* LineHelp =
    "LINE:\n"
    "  none | modem | modem:listen=PORT | loopback | pty | tty:PATH (or a path under /dev/) |\n"
    "  tcp:HOST:PORT | telnet:HOST:PORT | listen:PORT | exec:COMMAND\n";

bool HasSpaceOrControl(std::string_view text) {
    for (unsigned char c : text) {
        if (std::isspace(c) || std::iscntrl(c)) return true;
    }
    return false;
}

bool IsBlank(std::string_view text) {
    for (unsigned char c : text) {
        if (!std::isspace(c)) return false;
    }
    return true;
}

bool CheckPort(std::string_view port, std::string& error) {
    uint32_t value = 0;
    bool digits = !port.empty();
    for (char c : port) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        value = value * Decimal + static_cast<uint32_t>(c - '0');
        if (value > MaxPort) break;
    }
    if (!digits || value < 1 || value > MaxPort) {
        error = "bad port '" + std::string(port) + "' (a number from 1 to 65535)";
        return false;
    }
    return true;
}

// HOST:PORT; the host may be a bracketed IPv6 address.
bool CheckHostPort(std::string_view address, std::string& error) {
    const size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
        error = "missing port in '" + std::string(address) + "' (HOST:PORT)";
        return false;
    }
    std::string_view host = address.substr(0, colon);
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            error = "bad host '" + std::string(host) + "'";
            return false;
        }
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        error = "bad host '" + std::string(host) + "' (write an IPv6 address in brackets)";
        return false;
    }
    if (host.empty() || HasSpaceOrControl(host)) {
        error = "bad host '" + std::string(host) + "'";
        return false;
    }
    return CheckPort(address.substr(colon + 1), error);
}

bool CheckDrive(const std::string& text, DriveMapping& drive, std::string& error) {
    const size_t separator = text.find(DriveSeparator);
    const bool shaped = separator == 1 && text.size() > separator + 1 &&
                        std::isalpha(static_cast<unsigned char>(text[0]));
    if (!shaped) {
        error = "--drive: expected X=DIR, got '" + text + "'";
        return false;
    }
    drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    drive.directory = text.substr(separator + 1);
    return true;
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

ParseResult Failure(const std::string& message) {
    return ParseResult{ParseAction::Fail, "tesmor: " + OneLine(message)};
}

}  // namespace

bool CheckLineSyntax(const std::string& wiring, std::string& error) {
    const std::string_view s = wiring;
    if (s == "none" || s == "modem" || s == "loopback" || s == "pty") return true;
    // What follows a prefix, if the wiring starts with it.
    std::string_view rest;
    auto after = [&](std::string_view prefix) {
        if (!s.starts_with(prefix)) return false;
        rest = s.substr(prefix.size());
        return true;
    };
    if (after("modem:")) {
        // A port the user is not shown would be of no use: 1 to 65535, as listen:.
        if (after("modem:listen=")) return CheckPort(rest, error);
        if (!rest.empty() && !HasSpaceOrControl(rest)) return true;
        error = "bad modem options in '" + wiring + "'";
        return false;
    }
    if (after("tty:")) {
        if (!rest.empty()) return true;
        error = "missing device path in '" + wiring + "' (tty:PATH)";
        return false;
    }
    if (after("/dev/")) {
        if (!rest.empty()) return true;
        error = "missing device name in '" + wiring + "'";
        return false;
    }
    if (after("tcp:") || after("telnet:")) return CheckHostPort(rest, error);
    if (after("listen:")) return CheckPort(rest, error);
    if (after("exec:")) {
        if (!IsBlank(rest)) return true;
        error = "missing command in '" + wiring + "' (exec:COMMAND)";
        return false;
    }
    error = "unknown line '" + wiring +
            "' (none, modem, loopback, pty, tty:PATH, /dev/..., tcp:HOST:PORT, "
            "telnet:HOST:PORT, listen:PORT or exec:COMMAND)";
    return false;
}

ParseResult ParseCommandLine(int argc, const char* const* argv, Options& options) {
    CLI::App app{"Tesmor, a serial communications program on a small virtual PC.", "tesmor"};
    app.set_help_flag("--help", "Print this help and exit");
    app.set_version_flag("--version", VersionText, "Print the version and exit");
    app.footer(LineHelp);

    Options parsed;
    std::vector<std::string> drives;
    for (int port = 0; port < ComPorts; ++port) {
        const std::string name = "--com" + std::to_string(port + 1);
        app.add_option(name, parsed.com[static_cast<size_t>(port)],
                       "What is wired to COM" + std::to_string(port + 1) + " (default: " +
                           parsed.com[static_cast<size_t>(port)] + ")")
            ->type_name("LINE")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    app.add_option("--drive", drives, "DOS drive X is host directory DIR (repeatable)")
        ->type_name("X=DIR");
    app.add_option("--printer", parsed.printer, "Where LPT1 output goes: a file, or |COMMAND")
        ->type_name("PATH")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--mono", parsed.monochrome, "A monochrome adapter");
    app.add_option("--trace", parsed.trace, "Log every byte on the line, both ways, with times")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    std::string ansi = "classic";
    app.add_option("--ansi", ansi, "The terminal's ANSI emulation: classic (default) or bbs")
        ->type_name("classic|bbs")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return ParseResult{ParseAction::Print, app.help()};
    } catch (const CLI::CallForVersion&) {
        return ParseResult{ParseAction::Print, std::string(VersionText) + "\n"};
    } catch (const CLI::ParseError& e) {
        return Failure(e.what());
    }

    for (const char* single : {"--com1", "--com2", "--com3", "--com4", "--printer", "--trace", "--ansi"}) {
        if (app.count(single) > 1) return Failure(std::string(single) + ": given more than once");
    }
    std::string error;
    for (int port = 0; port < ComPorts; ++port) {
        if (!CheckLineSyntax(parsed.com[static_cast<size_t>(port)], error)) {
            return Failure("--com" + std::to_string(port + 1) + ": " + error);
        }
    }
    for (const std::string& text : drives) {
        DriveMapping drive;
        if (!CheckDrive(text, drive, error)) return Failure(error);
        parsed.drives.push_back(drive);
    }
    if (app.count("--printer") > 0) {
        const bool empty = parsed.printer.empty() ||
                           (parsed.printer.front() == PipeMark && IsBlank(parsed.printer.substr(1)));
        if (empty) return Failure("--printer: expected a file name or |COMMAND");
    }
    if (app.count("--trace") > 0 && parsed.trace.empty()) return Failure("--trace: expected a file name");

    if (ansi == "bbs") {
        parsed.ansi = AnsiEmulation::Bbs;
    } else if (ansi != "classic") {
        return Failure("--ansi: expected classic or bbs, got '" + ansi + "'");
    }

    options = std::move(parsed);
    return ParseResult{};
}

}  // namespace host
