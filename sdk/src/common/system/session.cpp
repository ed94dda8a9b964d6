/*
 * Keeps the process's session in step with the shared session file. Every read and write of the
 * file goes through runMutexed, which holds an in-process mutex and then retries the cross-process
 * lock. load reads the file once and starts watching it; each change the watcher reports runs
 * reload, which rereads, writes back and takes over the data. Changes made in this process go
 * through assign or merge, which write the file before emitting changed.
 */
#include "system/session.h"

#include "system/platform.h"
#include "system/processmutex.h"
#include "system/systempaths.h"
#include "util/atomicfile.h"
#include "util/log.h"
#include "util/random.h"
#include "util/stringutil.h"
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pt = boost::property_tree;

const fs::path sessionFilePath = fs::path(makeDataFolderPath()) / "session";

namespace {

const std::wstring sessionLockName = L"2adea5e6-08c8-4a5c-8ddb-0dc2faaca0f6";
// With the growing waits of runMutexed, twenty tries take at least about 1.9 seconds before giving
// up.
constexpr int32_t lockTries = 20;

// The session lock is a record lock, which belongs to the whole process: it does not keep the threads of this process
// apart, and one thread's unlock would end another's hold. This mutex does.
std::mutex sessionLockInProcess;

ptr<Session> globalSession;

bool sessionFileExists() {
    boost::system::error_code ignored;
    return fs::exists(sessionFilePath, ignored);
}

// A contended lock leaves an error with an empty first message, which runMutexed retries; any
// message marks a real failure.
bool hasMessage(const Error& error) {
    return !error.infos.empty() && !error.infos.front().second.empty();
}

std::runtime_error failure(const Error& error) {
    return std::runtime_error(toUtf8(error.toString()));
}

// Throws json_parser_error both for a file that cannot be opened and for malformed JSON, so
// callers see one kind of failure.
void readTree(pt::ptree& tree) {
    fs::ifstream in(sessionFilePath, std::ios::binary);
    if (!in.is_open())
        throw pt::json_parser_error("cannot open file", sessionFilePath.string(), 0);
    pt::read_json(in, tree);
}

// A user without "id" gets an empty one; a missing "email" or "name" throws.
SessionUser userFromTree(const pt::ptree& tree) {
    SessionUser user;
    user.email = fromUtf8(tree.get<std::string>("email"));
    user.name = fromUtf8(tree.get<std::string>("name"));
    user.id = fromUtf8(tree.get<std::string>("id", ""));
    return user;
}

} // namespace

// The shared-from-raw base is started fresh, so the copy is not tied to the original's owner.
Session::Session(const Session& other) : boost::enable_shared_from_raw(), users(other.users), id(other.id) {}

Session Session::fromTree(const pt::ptree& tree) {
    Session session;
    session.id = fromUtf8(tree.get<std::string>("id"));
    if (auto usersNode = tree.get_child_optional("users")) {
        for (const auto& [key, user] : *usersNode)
            session.users.push_back(userFromTree(user));
    }
    return session;
}

// With no file there is nothing to read and nothing is watched; a read under the lock that fails
// leaves this session unchanged.
Result<> Session::load() {
    if (!sessionFileExists())
        return {};
    pt::ptree tree;
    Result<> read = readFile(tree);
    if (read.isError())
        return read;
    takeOver(fromTree(tree));
    notifyChanged();
    fileWatcher.changed.then(this, &Session::onFileChanged);
    fileWatcher.watch(sessionFilePath);
    return {};
}

// The file is written back in the same hold of the lock in which it was read, so that a write of another process
// cannot fall between the two and be lost.
Result<> Session::reload() {
    if (!sessionFileExists())
        return {};
    std::optional<Session> read;
    Result<> result = runMutexed([&read] {
        pt::ptree tree;
        readTree(tree);
        read.emplace(fromTree(tree));
        read->writeFile();
    });
    if (result.isError())
        return result;
    takeOver(*read);
    notifyChanged();
    return {};
}

void Session::save() {
    Result<> result = runMutexed([this] { writeFile(); });
    if (result.isError())
        throw failure(result.getError());
}

void Session::assign(const Session& other) {
    takeOver(other);
    save();
    notifyChanged();
}

void Session::merge(const Session& other) {
    takeOver(other);
    save();
    notifyChanged();
}

void Session::notifyChanged() {
    changed.emit(*this);
}

// Each try makes a fresh ProcessMutex, whose destructor releases the lock after fn returns or
// throws; an exception from fn passes out of runMutexed rather than becoming an error result.
Result<> Session::runMutexed(const std::function<void()>& fn) {
    std::lock_guard inProcess(sessionLockInProcess);
    // Seeded from this object's address and the time, so concurrent processes are unlikely to wait
    // in lockstep.
    Random random(reinterpret_cast<uintptr_t>(this) + static_cast<uint64_t>(std::time(nullptr)));
    for (int32_t i = 0; i < lockTries; ++i) {
        ProcessMutex mutex(sessionLockName);
        if (mutex.tryLock()) {
            fn();
            return {};
        }
        Error error = mutex.getError();
        if (hasMessage(error))
            return error;
        // The first failed try is retried at once (i = 0); later waits grow linearly, e.g. i = 3
        // waits 3 × (10 + the random term) ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(i * (10 + random.nextInt(5))));
    }
    return Error(L"Session: could not get mutex in reasonable time");
}

Result<> Session::readFile(pt::ptree& tree) {
    return runMutexed([&tree] { readTree(tree); });
}

// Only a reload that fails for want of the lock reaches this path, and it ends the process; an
// exception thrown by the read passes out instead.
void Session::onFileChanged() {
    Result<> result = reload();
    if (!result.isError())
        return;
    logWarning(result.getError().toString());
    showErrorAlert(result.getError());
    // Inside the watcher's poll: leave without running the destructors of the structures it is walking.
    std::_Exit(EXIT_FAILURE);
}

void Session::deleteFile() {
    boost::system::error_code ignored;
    fs::remove(sessionFilePath, ignored);
}

// Copies only the data; changed listeners and the watched file stay with this object.
void Session::takeOver(const Session& other) {
    if (&other == this)
        return;
    users = other.users;
    id = other.id;
}

// Users are written as a JSON array in vector order; the file is swapped whole through
// replaceFile, whose error is thrown as filesystem_error.
void Session::writeFile() const {
    pt::ptree usersNode;
    for (const SessionUser& user : users) {
        pt::ptree entry;
        entry.put("email", toUtf8(user.email));
        entry.put("name", toUtf8(user.name));
        entry.put("id", toUtf8(user.id));
        usersNode.push_back({"", entry});
    }
    pt::ptree tree;
    tree.put("id", toUtf8(id));
    tree.add_child("users", usersNode);
    std::ostringstream text;
    pt::write_json(text, tree, true);
    if (auto error = replaceFile(sessionFilePath, text.str()))
        throw fs::filesystem_error("Could not write the session file", sessionFilePath, error);
}

void initSession() {
    auto session = boost::make_shared<Session>();
    Result<> loaded = session->load();
    if (loaded.isError())
        throw failure(loaded.getError());
    globalSession = session;
}

void shutdownSession() {
    globalSession.reset();
}

// Deleting first means the empty session is written as a new file through assign's save.
void resetSession() {
    Session::deleteFile();
    globalSession->assign(Session());
}

ptr<Session> getSession() {
    return globalSession;
}
