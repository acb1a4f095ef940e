// ssh:USER@HOST[:PORT]: a shell on a pty of the far machine, through libssh.
// Carrier is the session: DTR dropped closes it, DTR raised again logs in
// anew. The host key is checked against known_hosts; what only the user can
// answer (an unknown host key, a password) is asked on the user's terminal.
//
// libssh runs non-blocking on a socket we connect ourselves (the name is
// looked up in the background), so nothing waits in the event loop but the
// user's answers. Creation drives the same steps to the end, within a bound.
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/line/backends/ask.h"
#include "platform/line/backends/backends.h"
#include "platform/line/backends/ssh_module.h"
#include "platform/line/services/trace.h"

namespace line::detail {
namespace {

// The terminal name sent with the pty request; the far shell normally sees it as TERM.
constexpr const char* TerminalType = "ansi";
// Connecting, the key exchange, logging in and opening the shell, the user's
// answers not counted.
constexpr machine::Nanos SetupTimeout = 30 * machine::Second;
// The same bound for OpenNow, which measures with steady_clock between calls of poll().
constexpr std::chrono::seconds SetupTimeoutNow{30};
// Passwords and keyboard-interactive rounds refused before we give up.
constexpr int LoginAttempts = 3;
// Most bytes taken by one read. While the session runs, the room left under SshInputLimit is
// smaller still.
constexpr size_t ReadChunk = 4096;
// As for the other network lines: little waits here, so the SSH window and
// TCP hold a flooding far end back.
constexpr size_t SshInputLimit = 512;
constexpr uint32_t MaxWrite = 32 * 1024;
constexpr uint32_t BreakMillis = 250;
constexpr int StdoutStream = 0;
constexpr int StderrStream = 1;
constexpr int NoLogging = SSH_LOG_NOLOG;
constexpr const char* SshDirectory = "/.ssh";
// Compared with the answer after Lower(), so it must stay lower case: "YES" is accepted, "y" is
// not.
constexpr const char* AcceptAnswer = "yes";

// The order of a login. Run moves step_ forward, and a login method the server does not offer is
// skipped. Idle means no session and no attempt at one; Close always returns here.
enum class Step {
    Idle,
    Resolving,
    Connecting,
    Handshake,
    HostKey,
    AuthNone,
    AuthKeys,
    AuthInteractive,
    AuthPassword,
    OpenChannel,
    RequestPty,
    RequestShell,
    Open,
};

// From Run, Done means the step may go on at once; from Advance it means that the shell is open.
// Failed leaves the line closed, with the reason in failure_.
enum class Progress { Waiting, Done, Failed };

class SshLine;
// The live lines, not owned: the constructor adds each and the destructor takes it out, so
// AreaChanged never meets a dead one.
std::vector<SshLine*>& Lines() {
    static std::vector<SshLine*> lines;
    return lines;
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters because tolower() is undefined for negative values, which
    // a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An option libssh gives as a string it allocated.
std::string OptionText(ssh_session session, ssh_options_e option) {
    // Empty when the option is not set or cannot be read. The text is copied before libssh's
    // string is freed.
    char* value = nullptr;
    if (ssh_options_get(session, option, &value) != SSH_OK || value == nullptr) return {};
    std::string text = value;
    ssh_string_free_char(value);
    return text;
}

// Where in the known_hosts files the key we hold for `host` is ("FILE line N").
std::string OldKeyPlace(const std::vector<std::string>& files, const std::string& host, ssh_key serverKey) {
    // Finds the first entry that matches the host but holds another key. Entries equal to
    // serverKey are passed over, and a file that cannot be opened simply yields no lines. If
    // nothing differs, the plain name at the end still gives a readable message.
    for (const std::string& file : files) {
        std::ifstream in(file);
        std::string text;
        for (int number = 1; std::getline(in, text); ++number) {
            ssh_knownhosts_entry* entry = nullptr;
            if (ssh_known_hosts_parse_line(host.c_str(), text.c_str(), &entry) != SSH_OK) continue;
            const bool differs = ssh_key_cmp(entry->publickey, serverKey, SSH_KEY_CMP_PUBLIC) != 0;
            ssh_knownhosts_entry_free(entry);
            if (differs) return file + " line " + std::to_string(number);
        }
    }
    return "known_hosts";
}

class SshLine final : public Backend, public machine::HostSource {
public:
    // Opens nothing yet: the first login is driven by OpenNow, later ones by DTR. The timers hold
    // `this`, which is why the line can be neither copied nor assigned.
    SshLine(const std::string& user, const Endpoint& endpoint, const Addresses& addresses)
        : user_(user), endpoint_(endpoint), addresses_(addresses),
          setup_limit_([this] { TimedOut(); }),
          refill_([this] { Pump(); }),
          resize_([this] { TellSize(); }, true) {
        ssh_init();
        Lines().push_back(this);
        machine::AddHostSource(this);
    }

    ~SshLine() override {
        // Leaves both lists before closing, so neither the event loop nor AreaChanged can reach a
        // half-destroyed line.
        machine::RemoveHostSource(this);
        std::erase(Lines(), this);
        Close();
    }
    SshLine(const SshLine&) = delete;
    SshLine& operator=(const SshLine&) = delete;

    // Before the screen starts: every step until the shell runs, waiting in
    // poll() for at most SetupTimeout between the user's answers.
    bool OpenNow(std::string& error) {
        // If no address could even be tried, Connect has left step_ at Idle, and Advance(0) turns
        // that into Failed without entering the loop.
        Connect();
        auto deadline = std::chrono::steady_clock::now() + SetupTimeoutNow;
        Progress progress = Advance(0);
        int questions = 0;
        while (progress == Progress::Waiting) {
            // A question was asked during the last Advance, so the bound starts afresh. Without
            // this, an answer given after a minute would find the 30 seconds long gone and end the
            // login.
            if (questions != questions_) {
                questions = questions_;
                deadline = std::chrono::steady_clock::now() + SetupTimeoutNow;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // This must be caught before poll(), for which a negative timeout means to wait for
            // ever.
            if (left.count() <= 0) {
                Fail("timed out");
                progress = Progress::Failed;
                break;
            }
            pollfd watch{Fd(), Events(), 0};
            const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
            // A signal is no failure: EINTR goes on to Advance(0), and the next round works out
            // the time left again.
            if (ready < 0 && errno != EINTR) {
                Fail(std::strerror(errno));
                progress = Progress::Failed;
                break;
            }
            progress = Advance(ready > 0 ? watch.revents : short{0});
        }
        setup_limit_.Stop();
        if (progress == Progress::Failed) {
            error = failure_;
            return false;
        }
        return true;
    }

    // ---- Backend ----
    bool HasInput() override { return !held_ && !input_.empty(); }
    // Goes through HasInput, so bytes held back by RTS are reported as none.
    size_t InputWaiting() override { return HasInput() ? input_.size() : 0; }
    uint8_t TakeInput() override {
        if (input_.empty()) return 0;
        const uint8_t byte = input_.Pop();
        // libssh may already have read more from the socket into its own buffers, and poll() would
        // not report that. Pump is therefore scheduled here rather than left to the next network
        // event.
        if (input_.empty() && more_) refill_.After(0);
        return byte;
    }
    void Output(uint8_t byte) override {
        // Bytes are dropped while no shell runs or when the queue is full. The rest only wait
        // here; Pump sends them once Events has asked for a writable socket.
        if (step_ != Step::Open || output_.size() >= OutputLimit) return;
        output_.Push(byte);
    }
    void SetModemControl(bool dtr, bool rts) override {
        // RTS off holds input back. When it comes on again, Pump is scheduled if libssh may still
        // hold data, since no new network event need follow.
        const bool held = !rts;
        if (held_ && !held && more_) refill_.After(0);
        held_ = held;
        // Both branches act on a change of DTR, not its level. Raising it while the shell from
        // OpenNow is open does nothing, and after a lost session DTR must first drop before
        // raising it logs in again. A drop during a login gives up that attempt too.
        if (dtr_ && !dtr && step_ != Step::Idle) {
            Note("hang up (DTR off)");
            Close();
        } else if (!dtr_ && dtr && step_ == Step::Idle) {
            Note("log in to " + Target() + " (DTR on)");
            Reconnect();
        }
        dtr_ = dtr;
    }
    // Only the third value changes: it is true from the moment the shell is open until Close.
    ModemStatus Status() override { return ModemStatus{true, true, step_ == Step::Open, false}; }
    void SetBreak(bool on) override {
        // Sent only when the break begins, because the request carries its own length; the end of
        // the break has nothing to send. break_ keeps a repeated "on" from sending another.
        if (on && !break_ && step_ == Step::Open) ssh_channel_request_send_break(channel_, BreakMillis);
        break_ = on;
    }
    void ApplySettings(const LineSettings&) override {}
    std::string Describe() const override { return "ssh:" + Target(); }
    LineKind Kind() const override { return LineKind::Ssh; }
    std::string Failure() const override { return failure_; }

    // ---- HostSource ----
    int Fd() override {
        // Until StartSession hands it over, the socket is known only to us; afterwards the session
        // is asked. With neither there is -1, which poll() ignores.
        if (step_ == Step::Connecting) return socket_;
        return session_ != nullptr ? ssh_get_fd(session_) : -1;
    }
    short Events() override {
        // A non-blocking connect reports its end, good or bad, by making the socket writable.
        if (step_ == Step::Connecting) return POLLOUT;
        if (session_ == nullptr || step_ == Step::Idle || step_ == Step::Resolving) return 0;
        short events = POLLIN;
        if ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) events |= POLLOUT;
        // Asked for only while the far end's window has room. A socket is nearly always writable,
        // so with a closed window poll() would return at once again and again with nothing to
        // send. The window's reopening arrives as input.
        if (step_ == Step::Open && !output_.empty() && ssh_channel_window_size(channel_) > 0) events |= POLLOUT;
        return events;
    }
    void OnReady(short revents) override {
        // The events themselves do not matter here, as Pump tries both directions.
        if (step_ == Step::Open) {
            Pump();
            return;
        }
        // The result can be dropped: a failure has already been stored in failure_ and closed the
        // line.
        Advance(revents);
    }
    bool WaitsForFrame() const override { return true; }

    void AreaChanged() { resize_.After(AreaSettleTime); }

private:
    std::string Target() const { return user_ + "@" + endpoint_.Text(); }

    // Until the line is wired to a port (while it is created) nothing is traced.
    void Note(const std::string& text) const {
        if (com != 0) trace::Note(com, text);
    }

    // The name known_hosts files it under: "host", or "[host]:port" off port 22.
    std::string KnownHostsName() const {
        // Serves only to find the old entry for the message about a changed key; the check itself
        // is libssh's. Host "Box" with port 2222 gives "[box]:2222".
        std::string host = Lower(endpoint_.host);
        if (endpoint_.port == SshDefaultPort) return host;
        return "[" + host + "]:" + std::to_string(endpoint_.port);
    }

    void Reconnect() {
        failure_.clear();
        // Set before the lookup starts, so that dropping DTR meanwhile finds a step other than
        // Idle and Close cancels the lookup.
        step_ = Step::Resolving;
        setup_limit_.After(SetupTimeout);
        resolver_.Start(endpoint_, [this](const Addresses& addresses, const std::string& error) {
            if (addresses.empty()) {
                Fail(error);
                return;
            }
            // The new list replaces that of the last login, so a host whose address has changed is
            // found again.
            addresses_ = addresses;
            Connect();
            Advance(0);
        });
    }

    // ---- TCP ----
    void Connect() {
        // Must come first: Close stops setup_limit_ and sets step_ to Idle, which would undo the
        // lines below.
        Close();
        failure_.clear();
        next_address_ = 0;
        last_errno_ = 0;
        step_ = Step::Connecting;
        setup_limit_.After(SetupTimeout);
        TryNextAddress();
    }

    void TryNextAddress() {
        // Returns with one attempt under way, or fails when the list is used up. next_address_
        // moves on before the attempt, so Connected can call again after a late refusal and get
        // the next address. With two addresses that both refuse, the message carries the second
        // one's error.
        while (next_address_ < addresses_.size()) {
            const Address& address = addresses_[next_address_++];
            socket_ = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (socket_ < 0) {
                last_errno_ = errno;
                continue;
            }
            // Without TCP_NODELAY, single keystrokes could be held back to be sent together.
            const int on = 1;
            ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // EINPROGRESS is the usual answer of a non-blocking socket. After EINTR the connect
            // goes on in the background as well, so both wait for Connected to learn the outcome.
            if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0 ||
                errno == EINPROGRESS || errno == EINTR) {
                return;
            }
            last_errno_ = errno;
            CloseDescriptor(socket_);
        }
        step_ = Step::Idle;
        // The fallback is for an address list that was empty, where no call has left an error.
        Fail("cannot connect to " + endpoint_.Text() + ": " + std::strerror(last_errno_ != 0 ? last_errno_ : EHOSTUNREACH));
    }

    // The socket said it is writable (or failed): connected, or the next address.
    bool Connected(short revents) {
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        // Being writable does not mean being connected; SO_ERROR holds the real result of the
        // connect.
        if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) {
            last_errno_ = error;
            CloseDescriptor(socket_);
            // This either starts another attempt or leaves step_ at Idle. Both return false, and
            // Advance tells them apart by step_.
            TryNextAddress();
            return false;
        }
        return StartSession();
    }

    bool StartSession() {
        session_ = ssh_new();
        if (session_ == nullptr) {
            Fail("cannot start an SSH session");
            return false;
        }
        const int verbosity = NoLogging;
        const int port = endpoint_.port;
        const int fd = socket_;
        const bool no = false;
        ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
        // The user's ssh config could send us elsewhere than the socket we made.
        ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
        // The host is not dialled, since the socket is given below, but libssh needs the name to
        // look up the host key.
        ssh_options_set(session_, SSH_OPTIONS_HOST, endpoint_.host.c_str());
        ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
        ssh_options_set(session_, SSH_OPTIONS_USER, user_.c_str());
        // `~` is $HOME when it is set (libssh would ask the password database).
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') {
            const std::string directory = std::string(home) + SshDirectory;
            ssh_options_set(session_, SSH_OPTIONS_SSH_DIR, directory.c_str());
            ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, (directory + "/known_hosts").c_str());
        }
        // libssh owns the socket from here and closes it with the session.
        ssh_options_set(session_, SSH_OPTIONS_FD, &fd);
        // Forgotten here so that Close leaves the descriptor to libssh.
        socket_ = -1;
        // From now on libssh calls return SSH_AGAIN instead of waiting, which Run turns into
        // Waiting.
        ssh_set_blocking(session_, 0);
        step_ = Step::Handshake;
        return true;
    }

    // ---- The steps up to the shell ----

    // Runs the steps as far as they go now.
    Progress Advance(short revents) {
        // While connecting, only the socket's events count. With 0, as right after Connect,
        // nothing is tested and the answer is Waiting.
        if (step_ == Step::Connecting && !Connected(revents)) {
            return step_ == Step::Idle ? Progress::Failed : Progress::Waiting;
        }
        // Several steps may pass in one call: what libssh has already read from the socket brings
        // no further event, so stopping after each step could stall the login.
        for (;;) {
            const Step before = step_;
            const int questions = questions_;
            const Progress progress = Run();
            // The user's answer blocked the event loop, so the limit may have run out meanwhile;
            // it starts afresh. After a failure step_ is Idle and the timer must stay stopped.
            if (questions != questions_ && step_ != Step::Idle) setup_limit_.After(SetupTimeout);
            if (progress == Progress::Failed) return progress;
            if (step_ == Step::Open) {
                setup_limit_.Stop();
                Note("logged in to " + Target());
                // The terminal may have changed size since the pty was asked for, and TellSize
                // does nothing before the shell is open.
                TellSize();
                // The shell's first output may already lie in libssh's buffers, where no event
                // would announce it.
                Pump();
                return Progress::Done;
            }
            // Done with the same step_ runs that step again, as when a refused password is to be
            // asked for once more.
            if (progress == Progress::Waiting && step_ == before) return Progress::Waiting;
        }
    }

    // One step; Waiting when libssh must hear from the far end first.
    Progress Run() {
        switch (step_) {
        case Step::Idle: return Progress::Failed;
        case Step::Resolving:
        case Step::Connecting:
        case Step::Open: return Progress::Waiting;
        case Step::Handshake: {
            const int rc = ssh_connect(session_);
            if (rc == SSH_AGAIN) return Progress::Waiting;
            if (rc != SSH_OK) return Failed("cannot log in to " + Target() + ": " + ssh_get_error(session_));
            step_ = Step::HostKey;
            return Progress::Done;
        }
        case Step::HostKey: return CheckHostKey();
        case Step::AuthNone: {
            // Besides letting in users who need no proof, this request is what makes the server
            // name its methods; ssh_userauth_list has nothing to give before it.
            const int rc = ssh_userauth_none(session_, nullptr);
            if (rc == SSH_AUTH_AGAIN) return Progress::Waiting;
            if (rc == SSH_AUTH_ERROR) return Failed(LoginError());
            if (rc == SSH_AUTH_SUCCESS) {
                step_ = Step::OpenChannel;
                return Progress::Done;
            }
            methods_ = ssh_userauth_list(session_, nullptr);
            return NextMethod(Step::AuthNone);
        }
        case Step::AuthKeys: {
            const int rc = ssh_userauth_publickey_auto(session_, nullptr, nullptr);
            return AuthResult(rc);
        }
        case Step::AuthInteractive: return Interactive();
        case Step::AuthPassword: return Password();
        case Step::OpenChannel: {
            // This step is run again after SSH_AGAIN, so the channel is made only once and the
            // pending request goes on with it.
            if (channel_ == nullptr) channel_ = ssh_channel_new(session_);
            if (channel_ == nullptr) return Failed(LoginError());
            const int rc = ssh_channel_open_session(channel_);
            if (rc == SSH_AGAIN) return Progress::Waiting;
            if (rc != SSH_OK) return Failed("cannot open a session on " + Target() + ": " + ssh_get_error(session_));
            step_ = Step::RequestPty;
            return Progress::Done;
        }
        case Step::RequestPty: {
            // The size is kept in columns_ and rows_, against which TellSize compares later ones.
            TerminalArea(columns_, rows_);
            const int rc = ssh_channel_request_pty_size(channel_, TerminalType, columns_, rows_);
            if (rc == SSH_AGAIN) return Progress::Waiting;
            if (rc != SSH_OK) return Failed("no terminal on " + Target() + ": " + ssh_get_error(session_));
            step_ = Step::RequestShell;
            return Progress::Done;
        }
        case Step::RequestShell: {
            const int rc = ssh_channel_request_shell(channel_);
            if (rc == SSH_AGAIN) return Progress::Waiting;
            if (rc != SSH_OK) return Failed("no shell on " + Target() + ": " + ssh_get_error(session_));
            step_ = Step::Open;
            return Progress::Done;
        }
        }
        return Progress::Failed;
    }

    // Reads session_, so the text must be built before Fail closes it. Passing it as the argument
    // of Failed does that.
    std::string LoginError() const { return "cannot log in to " + Target() + ": " + ssh_get_error(session_); }

    // Nothing that proves who the user is goes out before this returns Done. The key is a copy of
    // our own and outlives the session that Failed closes, so the single ssh_key_free below serves
    // every outcome of the switch.
    Progress CheckHostKey() {
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(session_, &key) != SSH_OK) return Failed(LoginError());
        const ssh_known_hosts_e state = ssh_session_is_known_server(session_);
        Progress progress = Progress::Done;
        switch (state) {
        case SSH_KNOWN_HOSTS_OK: break;
        case SSH_KNOWN_HOSTS_CHANGED:
        // OTHER means that the file holds a key of another type for this host. It is refused like
        // a changed key, without asking, since a far end could otherwise avoid the comparison by
        // offering a different type.
        case SSH_KNOWN_HOSTS_OTHER: {
            const std::vector<std::string> files = {OptionText(session_, SSH_OPTIONS_KNOWNHOSTS),
                                                    OptionText(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS)};
            progress = Failed("the host key of " + endpoint_.Text() + " has changed since " +
                              OldKeyPlace(files, KnownHostsName(), key) +
                              "; refused (remove that line once you know why it changed)");
            break;
        }
        // NOT_FOUND means there is no known_hosts file yet; it is handled like a host missing from
        // the file.
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND: progress = AskAboutKey(key); break;
        case SSH_KNOWN_HOSTS_ERROR: progress = Failed(LoginError()); break;
        }
        ssh_key_free(key);
        if (progress == Progress::Done) step_ = Step::AuthNone;
        return progress;
    }

    Progress AskAboutKey(ssh_key key) {
        unsigned char* hash = nullptr;
        size_t length = 0;
        if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
            return Failed(LoginError());
        }
        char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
        ssh_clean_pubkey_hash(&hash);
        const std::string print = fingerprint != nullptr ? fingerprint : "";
        ssh_string_free_char(fingerprint);
        const char* type = ssh_key_type_to_char(ssh_key_type(key));
        const std::string file = OptionText(session_, SSH_OPTIONS_KNOWNHOSTS);
        std::string answer;
        {
            // The inner block ends the conversation before the answer is judged and the file is
            // written.
            ask::Conversation talk;
            // Tells Advance and OpenNow that time was spent on the user, so they restart their
            // limits.
            ++questions_;
            if (!talk.Ready()) {
                return Failed("the host key of " + endpoint_.Text() + " is not known and there is no terminal to ask");
            }
            talk.Say("The host key of " + endpoint_.Text() + " is not known.\r\nKey type: " +
                     (type != nullptr ? type : "unknown") + "\r\nFingerprint: " + print + "\r\n");
            // A question that got no answer counts as a refusal, because an empty text is not
            // "yes".
            if (!talk.Ask("Accept it and add it to " + file + " (yes/no)? ", false, answer)) answer.clear();
        }
        if (Lower(answer) != AcceptAnswer) return Failed("the host key of " + endpoint_.Text() + " was not accepted");
        // An accepted key that cannot be stored ends the login, too.
        if (ssh_session_update_known_hosts(session_) != SSH_OK) {
            return Failed("cannot add the host key to " + file + ": " + ssh_get_error(session_));
        }
        Note("host key of " + endpoint_.Text() + " added to " + file);
        return Progress::Done;
    }

    // The first way to log in the server offers that we have not tried yet.
    Progress NextMethod(Step tried) {
        // Keys come first, then interactive, then password, and `tried` rules out what came
        // before. If the server offers keys and passwords, AuthNone leads to AuthKeys, refused
        // keys lead to AuthPassword, and refused passwords end in the failure below.
        const auto offers = [this](unsigned method) { return (static_cast<unsigned>(methods_) & method) != 0; };
        if (tried == Step::AuthNone && offers(SSH_AUTH_METHOD_PUBLICKEY)) {
            step_ = Step::AuthKeys;
        } else if ((tried == Step::AuthNone || tried == Step::AuthKeys) && offers(SSH_AUTH_METHOD_INTERACTIVE)) {
            step_ = Step::AuthInteractive;
            attempts_ = 0;
            retry_ = false;
        } else if (tried != Step::AuthPassword && offers(SSH_AUTH_METHOD_PASSWORD)) {
            step_ = Step::AuthPassword;
            attempts_ = 0;
            password_sent_ = false;
        } else {
            // Copied now, since Failed frees the session that owns the text.
            const std::string why = ssh_get_error(session_);
            return Failed("cannot log in to " + Target() + ": " + (why.empty() ? "access denied" : why));
        }
        return Progress::Done;
    }

    // What publickey and password logins answered.
    Progress AuthResult(int rc) {
        switch (rc) {
        case SSH_AUTH_AGAIN: return Progress::Waiting;
        case SSH_AUTH_SUCCESS: step_ = Step::OpenChannel; return Progress::Done;
        case SSH_AUTH_PARTIAL:
            // One more method is wanted: start again from what is offered now.
            methods_ = ssh_userauth_list(session_, nullptr);
            return NextMethod(Step::AuthNone);
        case SSH_AUTH_DENIED: return Denied();
        // Also takes what Interactive does not handle itself, so an error in any of these methods
        // ends the login.
        default: return Failed(LoginError());
        }
    }

    Progress Denied() {
        // Only a password is worth asking for again. The first and second refusal return Done with
        // step_ unchanged, so Password asks anew; the third makes attempts_ 3 and goes on to
        // NextMethod. Refused keys go there at once.
        if (step_ == Step::AuthPassword) {
            password_sent_ = false;
            if (++attempts_ < LoginAttempts) return Progress::Done;
        }
        return NextMethod(step_);
    }

    Progress Password() {
        // Run may call this many times for one password. The flag separates the call that asks
        // from those that only carry on a pending request, so the user is not asked again while
        // the server thinks.
        if (!password_sent_) {
            std::string password;
            {
                ask::Conversation talk;
                ++questions_;
                if (!talk.Ready()) return Failed("cannot log in to " + Target() + ": no terminal to ask for a password");
                if (attempts_ > 0) talk.Say("Permission denied, please try again.\r\n");
                if (!talk.Ask(Target() + "'s password: ", true, password)) {
                    return Failed("cannot log in to " + Target() + ": no password given");
                }
            }
            password_sent_ = true;
            // libssh sends it now; a pending call later goes on without it.
            const int rc = ssh_userauth_password(session_, nullptr, password.c_str());
            // Wiped before the result is looked at, so each outcome of the request leaves no
            // password in this string.
            ask::Wipe(password);
            return AuthResult(rc);
        }
        return AuthResult(ssh_userauth_password(session_, nullptr, nullptr));
    }

    Progress Interactive() {
        // The same call starts a round, sends the answers set below and fetches the result. After
        // the answers Done is returned, so that Run comes straight back here to send them.
        const int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
        if (rc == SSH_AUTH_INFO) {
            const int prompts = ssh_userauth_kbdint_getnprompts(session_);
            if (prompts <= 0) return Progress::Done;  // the server's last word before success
            ask::Conversation talk;
            ++questions_;
            if (!talk.Ready()) return Failed("cannot log in to " + Target() + ": no terminal to ask");
            if (retry_) talk.Say("Permission denied, please try again.\r\n");
            retry_ = false;
            const std::string name = ssh_userauth_kbdint_getname(session_);
            const std::string instruction = ssh_userauth_kbdint_getinstruction(session_);
            if (!name.empty()) talk.Say(name + "\r\n");
            if (!instruction.empty()) talk.Say(instruction + "\r\n");
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                const char* prompt = ssh_userauth_kbdint_getprompt(session_, static_cast<unsigned>(i), &echo);
                std::string answer;
                // An echo of 0 means the server wants the typing hidden, as for a password.
                if (!talk.Ask(prompt != nullptr ? prompt : "", echo == 0, answer)) {
                    return Failed("cannot log in to " + Target() + ": no answer given");
                }
                const int set = ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), answer.c_str());
                ask::Wipe(answer);
                if (set < 0) return Failed(LoginError());
            }
            return Progress::Done;
        }
        // Counts refused rounds, not single prompts. Two refusals start a new round, whose first
        // question says why it is asked again; after the third, NextMethod may still turn to a
        // password.
        if (rc == SSH_AUTH_DENIED && ++attempts_ < LoginAttempts) {
            retry_ = true;
            return Progress::Done;
        }
        if (rc == SSH_AUTH_DENIED) return NextMethod(Step::AuthInteractive);
        return AuthResult(rc);
    }

    // ---- The open session ----

    // Sends what waits, takes what came (up to the limit), and notices the end.
    void Pump() {
        // Timers and the event loop may call this after the session has ended, when channel_ is
        // null.
        if (step_ != Step::Open) return;
        while (!output_.empty()) {
            // The smallest of window, write limit and queue. With 300 bytes waiting and a window
            // of 100, 100 go out; the window is then 0 and 200 stay for a later call.
            const uint32_t room = std::min({ssh_channel_window_size(channel_), MaxWrite,
                                            static_cast<uint32_t>(output_.size())});
            if (room == 0) break;
            const int n = ssh_channel_write(channel_, output_.Data(), room);
            if (n == SSH_ERROR) {
                Lost();
                return;
            }
            if (n <= 0) break;
            // Only what libssh took is removed, so a partial write loses nothing.
            output_.Drop(static_cast<size_t>(n));
        }
        more_ = false;
        if (held_ || input_.size() >= SshInputLimit) {
            // Nothing taken, but libssh still hears window changes and the end.
            if (ssh_channel_poll(channel_, StdoutStream) == SSH_ERROR) {
                Lost();
                return;
            }
            // Makes TakeInput or SetModemControl schedule Pump once there is room or RTS is on
            // again. Until then the unread bytes stay in libssh.
            more_ = true;
        } else {
            // Both streams go into one queue. If the first fills it, Read returns for the second
            // at once with more_ set.
            for (const int stream : {StdoutStream, StderrStream}) {
                if (!Read(stream, SshInputLimit)) return;
            }
        }
        if (ssh_channel_is_eof(channel_) != 0 || ssh_channel_is_closed(channel_) != 0) {
            // The far end's shell is done: what it said last is kept.
            for (const int stream : {StdoutStream, StderrStream}) {
                if (!Read(stream, OutputLimit)) return;
            }
            more_ = false;
            Note("session closed by " + endpoint_.Text());
            Close();
            return;
        }
        // Catches a connection that ended without the channel being closed first.
        if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) Lost();
    }

    // Reads one stream until `limit` bytes wait; false when the session was lost.
    bool Read(int stream, size_t limit) {
        uint8_t buffer[ReadChunk];
        while (input_.size() < limit) {
            // With 500 bytes waiting and a limit of 512, at most 12 are read, so the limit is
            // never passed.
            const size_t room = std::min(sizeof buffer, limit - input_.size());
            const int n = ssh_channel_read_nonblocking(channel_, buffer, static_cast<uint32_t>(room), stream);
            if (n > 0) {
                input_.Push(buffer, static_cast<size_t>(n));
                continue;
            }
            // After Lost the channel is freed, so a false result obliges Pump to return without
            // touching it.
            if (n == SSH_ERROR) {
                Lost();
                return false;
            }
            return true;  // nothing more now, or the end of the stream
        }
        // Stopped by the limit, not by a lack of data, so there may be more to fetch.
        more_ = true;
        return true;
    }

    void Lost() {
        // Taken before Close, which frees the session holding the error text.
        const std::string why = session_ != nullptr ? ssh_get_error(session_) : "";
        failure_ = "connection to " + endpoint_.Text() + " lost" + (why.empty() ? "" : ": " + why);
        Note(failure_);
        Close();
    }

    void TellSize() {
        // Close does not stop resize_, so a late timer may arrive without a channel. The size sent
        // with the pty request covers changes before the shell opens.
        if (step_ != Step::Open) return;
        uint16_t columns = 0, rows = 0;
        TerminalArea(columns, rows);
        if (columns == columns_ && rows == rows_) return;
        columns_ = columns;
        rows_ = rows;
        ssh_channel_change_pty_size(channel_, columns_, rows_);
    }

    void TimedOut() {
        if (step_ == Step::Idle || step_ == Step::Open) return;
        Fail("timed out");
    }

    // Lets a step report and return in one statement. Afterwards session_ and channel_ are null,
    // so the caller must not use them.
    Progress Failed(const std::string& why) {
        Fail(why);
        return Progress::Failed;
    }

    void Fail(const std::string& why) {
        // Close leaves failure_ alone, so Failure() can still tell the reason until the next login
        // clears it.
        failure_ = why;
        Note(why);
        Close();
    }

    // Ends the session (and any attempt at one); received bytes stay.
    void Close() {
        // The lookup and timers go first, so that none of them acts on an ended attempt. The
        // channel must be freed before the session it belongs to. Calling this with nothing open
        // is harmless, and Connect relies on that.
        resolver_.Cancel();
        setup_limit_.Stop();
        refill_.Stop();
        CloseDescriptor(socket_);
        if (channel_ != nullptr) {
            ssh_channel_free(channel_);
            channel_ = nullptr;
        }
        if (session_ != nullptr) {
            ssh_disconnect(session_);
            ssh_free(session_);
            session_ = nullptr;
        }
        output_.Clear();
        more_ = false;
        step_ = Step::Idle;
    }

    std::string user_;
    Endpoint endpoint_;
    Addresses addresses_;
    Resolver resolver_;
    // Already one past the address now being tried.
    size_t next_address_ = 0;
    int last_errno_ = 0;
    int socket_ = -1;  // ours until libssh takes it
    ssh_session session_ = nullptr;
    ssh_channel channel_ = nullptr;
    Step step_ = Step::Idle;
    // Bits of SSH_AUTH_METHOD_*, as last offered by the server.
    int methods_ = 0;
    // Shared by the interactive and password steps; NextMethod sets it to 0 on entering either.
    int attempts_ = 0;
    bool retry_ = false;  // the last answer was refused: say so at the next question
    bool password_sent_ = false;
    int questions_ = 0;  // conversations with the user: their time is not counted
    // Survives Close, so the last words of a session can still be read.
    ByteQueue input_;
    ByteQueue output_;
    bool more_ = false;   // libssh may hold more than was taken
    bool held_ = false;
    // The last level seen, needed to notice a change.
    bool dtr_ = false;
    bool break_ = false;
    uint16_t columns_ = 0;
    uint16_t rows_ = 0;
    std::string failure_;
    // The timers are declared after the state their callbacks use, so they are destroyed before
    // it.
    Timer setup_limit_;
    Timer refill_;
    Timer resize_;
};

void AreaChanged() {
    for (SshLine* line : Lines()) line->AreaChanged();
}

std::unique_ptr<Backend> Create(const std::string& user, const Endpoint& endpoint, std::string& error) {
    Addresses addresses;
    // Waits for the name here, unlike Reconnect, which looks it up in the background.
    if (!ResolveNow(endpoint, addresses, error)) return nullptr;
    auto line = std::make_unique<SshLine>(user, endpoint, addresses);
    // Dropping the pointer destroys the line, which closes whatever was half open; `error` already
    // holds the reason.
    if (!line->OpenNow(error)) return nullptr;
    return line;
}

constexpr SshModule Module{SshModuleVersion, Create, AreaChanged};

}  // namespace
}  // namespace line::detail

// C linkage keeps the symbol's name plain, so it can be looked up by that name. The result points
// to a constant that the caller must not free.
extern "C" const line::detail::SshModule* tesmor_ssh_module() { return &line::detail::Module; }
