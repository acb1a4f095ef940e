#include "platform/line/codecs/line_syntax.h"
#include "platform/ascii.h"

#include <cctype>


namespace line {
namespace {

constexpr unsigned char FirstPrintable = 0x20;
constexpr unsigned char Delete = ascii::Del;
constexpr char ArgumentSeparator = ':';
constexpr char PathSeparator = '/';
constexpr std::string_view ListenOption = "listen=";
constexpr std::string_view HelpSeparator = " | ";
constexpr char UserSeparator = '@';

const LineKindInfo* FindKind(std::string_view name) {
    for (const LineKindInfo& info : LineKinds) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

const LineKindInfo& InfoOf(LineKind kind) {
    for (const LineKindInfo& info : LineKinds) {
        if (info.kind == kind) return info;
    }
    return LineKinds[0];
}

bool IsBlank(std::string_view text) {
    for (const unsigned char c : text) {
        if (!std::isspace(c)) return false;
    }
    return true;
}

bool HasSpaceOrControl(std::string_view text) {
    for (const unsigned char c : text) {
        if (std::isspace(c) || std::iscntrl(c)) return true;
    }
    return false;
}

bool HasControl(std::string_view text) {
    for (const unsigned char c : text) {
        if (std::iscntrl(c)) return true;
    }
    return false;
}

std::string AllKinds() {
    std::string list;
    for (const LineKindInfo& info : LineKinds) {
        if (!list.empty()) list += HelpSeparator;
        list += info.syntax;
    }
    return list;
}

// Fills `spec` from a known kind's argument, or sets `why` (without the LINE).
bool ParseArgument(LineKind kind, std::string_view argument, LineSpec& spec, std::string& why) {
    auto port = [&](std::string_view text) {
        if (detail::ParsePort(std::string(text), spec.port)) return true;
        why = detail::BadPort(text);
        return false;
    };
    switch (kind) {
    case LineKind::None:
    case LineKind::Loopback: return true;
    case LineKind::Pty:
        if (argument.empty()) {
            why = "missing link path";
            return false;
        }
        if (HasControl(argument)) {
            why = "control character in the link path";
            return false;
        }
        spec.path = argument;
        return true;
    case LineKind::Modem:
        if (!argument.starts_with(ListenOption)) {
            why = "unknown modem option";
            return false;
        }
        spec.answer = true;
        return port(argument.substr(ListenOption.size()));
    case LineKind::Tty:
        if (argument.empty()) {
            why = "missing device path";
            return false;
        }
        spec.path = argument;
        return true;
    case LineKind::Tcp:
    case LineKind::Telnet:
    case LineKind::Rfc2217: {
        detail::Endpoint endpoint;
        if (!detail::ParseEndpoint(std::string(argument), 0, endpoint, why)) return false;
        if (HasSpaceOrControl(endpoint.host)) {
            why = "bad host " + QuotedLine(endpoint.host);
            return false;
        }
        spec.host = endpoint.host;
        spec.port = endpoint.port;
        return true;
    }
    case LineKind::Ssh: {
        // The last '@' ends the user: some accounts are named user@domain.
        const size_t at = argument.rfind(UserSeparator);
        if (at == std::string_view::npos || at == 0) {
            why = "missing user";
            return false;
        }
        const std::string_view user = argument.substr(0, at);
        if (HasSpaceOrControl(user)) {
            why = "bad user " + QuotedLine(user);
            return false;
        }
        detail::Endpoint endpoint;
        if (!detail::ParseEndpoint(std::string(argument.substr(at + 1)), SshDefaultPort, endpoint, why)) {
            return false;
        }
        if (endpoint.host.empty() || HasSpaceOrControl(endpoint.host)) {
            why = "bad host " + QuotedLine(endpoint.host);
            return false;
        }
        spec.user = user;
        spec.host = endpoint.host;
        spec.port = endpoint.port;
        return true;
    }
    case LineKind::Listen: return port(argument);
    case LineKind::Exec:
        if (IsBlank(argument)) {
            why = "missing command";
            return false;
        }
        spec.command = argument;
        return true;
    }
    return false;
}

}  // namespace

std::string QuotedLine(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < FirstPrintable || u == Delete) ? '?' : c;
    }
    return out + "'";
}

bool ParseLineSpec(std::string_view text, LineSpec& spec, std::string& error) {
    const std::string bad = "bad line " + QuotedLine(text) + ": ";
    LineSpec parsed;
    if (text.starts_with(DevicePrefix)) {
        if (text.size() == DevicePrefix.size()) {
            error = bad + "missing device name (expected " + std::string(InfoOf(LineKind::Tty).syntax) + ")";
            return false;
        }
        parsed.kind = LineKind::Tty;
        parsed.path = text;
        spec = std::move(parsed);
        return true;
    }
    const size_t colon = text.find(ArgumentSeparator);
    const std::string_view name = text.substr(0, colon);
    const LineKindInfo* info = FindKind(name);
    if (info == nullptr) {
        error = "unknown line " + QuotedLine(text);
        // A device somewhere else: tty: takes any path.
        if (name.find(PathSeparator) != std::string_view::npos) {
            error += "; for a device outside " + std::string(DevicePrefix) + " write " +
                     QuotedLine("tty:" + std::string(text));
        } else {
            error += "; expected " + AllKinds();
        }
        return false;
    }
    const bool hasArgument = colon != std::string_view::npos;
    if (hasArgument && info->argument == Argument::Never) {
        error = bad + std::string(info->name) + " takes no argument";
        return false;
    }
    parsed.kind = info->kind;
    std::string why;
    if (hasArgument || info->argument == Argument::Required) {
        const std::string_view argument = hasArgument ? text.substr(colon + 1) : std::string_view();
        if (!ParseArgument(info->kind, argument, parsed, why)) {
            error = bad + why + " (expected " + std::string(info->syntax) + ")";
            return false;
        }
    }
    spec = std::move(parsed);
    return true;
}

std::string LineKindsHelp(std::string_view indent, size_t width) {
    // The separator ends a broken line, so the list still reads as one; a line
    // that may be broken after its last kind keeps room for it.
    constexpr std::string_view LineEnd = " |";
    std::string text;
    std::string current;
    for (size_t i = 0; i < std::size(LineKinds); ++i) {
        const std::string_view syntax = LineKinds[i].syntax;
        const size_t end = i + 1 < std::size(LineKinds) ? LineEnd.size() : 0;
        if (current.empty()) {
            current = std::string(indent) + std::string(syntax);
        } else if (current.size() + HelpSeparator.size() + syntax.size() + end > width) {
            text += current + std::string(LineEnd) + "\n";
            current = std::string(indent) + std::string(syntax);
        } else {
            current += std::string(HelpSeparator) + std::string(syntax);
        }
    }
    return text + current + "\n";
}

// ---- Endpoints (HOST:PORT of the network lines) ------------------------------------

namespace detail {

constexpr int MaxPort = 65535;

std::string Endpoint::Text() const {
    const std::string p = std::to_string(port);
    return host.find(':') != std::string::npos ? "[" + host + "]:" + p : host + ":" + p;
}

bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > MaxPort || value == 0) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

std::string BadPort(std::string_view text) { return "bad port " + QuotedLine(text) + " (a number from 1 to 65535)"; }

bool ParseEndpoint(const std::string& text, uint16_t defaultPort, Endpoint& endpoint, std::string& error) {
    std::string host;
    std::string rest;  // ":PORT" or empty
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "unclosed '[' in address";
            return false;
        }
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') {
            error = "expected ':PORT' after ']'";
            return false;
        }
    } else {
        const size_t colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
            error = "an IPv6 address needs brackets: [ADDRESS]:PORT";
            return false;
        }
        host = text.substr(0, colon);
        if (colon != std::string::npos) rest = text.substr(colon);
    }
    if (host.empty()) {
        error = "missing host";
        return false;
    }
    uint16_t port = defaultPort;
    if (rest.empty()) {
        if (defaultPort == 0) {
            error = "missing port";
            return false;
        }
    } else if (!ParsePort(rest.substr(1), port)) {
        error = BadPort(rest.substr(1));
        return false;
    }
    endpoint.host = host;
    endpoint.port = port;
    return true;
}

}  // namespace detail

}  // namespace line
