// The running datastore: the native configuration (Tarsel-ZEPH-QM-aaa-nacm-cfg) in memory and in
// DIR/running.xml, the NETCONF lock of running, and the native denial counters.
#pragma once

#include <libyang/libyang.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "config_text.hpp"
#include "edit_log.hpp"
#include "refusal.hpp"
#include "ymap_host/host.hpp"

namespace ymapd
{

// Namespace prefix declarations: rule paths ("/if:interfaces") are text in the native model, so the
// declarations their prefixes need are kept beside the configuration and written on its top element.
using Prefixes = std::vector<std::pair<std::string, std::string>>;

// Every prefix declaration made in a source tree (those of the NETCONF base namespace left out).
Prefixes declared_prefixes(const yhost::SourceTree &tree);

class Datastore
{
  public:
    Datastore() = default;
    ~Datastore();
    Datastore(const Datastore &) = delete;
    Datastore &operator=(const Datastore &) = delete;

    // Takes the folder DIR for this device alone (an exclusive lock on it, held until unload(); a
    // folder another device holds is refused), removes the temporary files a killed device left in it,
    // and loads DIR/running.xml, validated against the native configuration module in `ctx` (no file,
    // or an empty one: an empty configuration).  False with the reason when the folder cannot be
    // taken, or the file cannot be read or is invalid; nothing is ever written then.
    bool open(const ly_ctx *ctx, const std::string &dir, std::string *error);

    // Frees the configuration in memory (before its context goes) and gives the folder up.
    void unload();

    // The call that syncs the folder after a commit renamed its file in (fsync by default); tests put
    // a failing one in its place.
    void set_folder_sync(std::function<int(int fd)> sync) { sync_folder_ = std::move(sync); }

    // The native configuration as XML (empty when there is none), as of one committed state, and the
    // prefix declarations that go with it.
    std::string config_xml(Prefixes *prefixes = nullptr) const;
    // The same, shared: one text per committed state (null before the first commit when there was no
    // configuration), so that comparing pointers tells whether the configuration changed.
    std::shared_ptr<const std::string> config_text(Prefixes *prefixes = nullptr) const;

    // Applies `change` to the configuration, validates the result against the native module, and
    // unless `store` is false writes it atomically and keeps it, with the prefix declarations of the
    // edit added (a prefix already bound to another namespace is refused).  Any refusal (of the change,
    // the validation or the write) leaves configuration and file as they were.
    //
    // When no constraint of the native module reaches beyond the node it is on (no when, must,
    // leafref, unique, mandatory, choice, element counts or defaults, as in our module), the change is
    // made in place with an undo log, and only the entries it touched are validated (with their
    // ancestors; the rest is known valid) and printed again.  Otherwise it is made on a copy and the
    // whole result is validated and printed.
    //
    // With `session` (not 0), the edit of that session is refused with in-use when another session
    // holds the lock, checked within the commit so that no lock is granted between check and store.
    using Change = std::function<bool(lyd_node **tree, EditLog *log, Refusal *refusal)>;
    bool commit(const Change &change, const Prefixes &prefixes, bool store, Refusal *refusal, uint32_t session = 0);

    // Applies `change` to an empty configuration and validates the result; nothing is kept.
    bool validate_alone(const Change &change, Refusal *refusal) const;

    // The NETCONF lock of running: 0 when free, else the session that holds it.  A lock is granted
    // between commits, never during one.
    uint32_t lock_owner() const;
    bool lock(uint32_t session, uint32_t *holder); // false: held by *holder (maybe this session)
    bool unlock(uint32_t session);                 // false: this session does not hold it
    void release(uint32_t session);                // the session ended: drop its lock if held

    // The native counters (aaa-nacm/counters), in memory only.
    void count_denied_operation() { ++denied_operations_; }
    void count_denied_data_write() { ++denied_data_writes_; }
    std::string counters_xml() const;

    const std::string &path() const { return path_; }

  private:
    bool commit_in_place(const Change &change, Prefixes &declared, bool store, Refusal *refusal);
    bool commit_copy(const Change &change, Prefixes &declared, bool store, Refusal *refusal);
    bool check_touched(const EditLog &log, EntryTexts *fresh, Refusal *refusal) const;
    bool store_text(std::string &&text, Prefixes &declared, Refusal *refusal);
    bool write_file(const std::string &text, const Prefixes &prefixes, std::string *error);
    int open_file(std::string *temp, bool *reused);
    std::string keep_live_file();
    bool locked_out(uint32_t session, Refusal *refusal) const;
    bool take_folder(std::string *error);
    void remove_stale_temporaries() const;

    const ly_ctx *ctx_ = nullptr;
    std::string dir_, path_;
    int folder_ = -1; // DIR, open and locked while this device uses it
    std::function<int(int)> sync_folder_ = ::fsync;
    std::mutex commit_mutex_;              // one commit at a time
    mutable std::shared_mutex data_mutex_; // readers share; a commit takes it alone to swap in its result
    lyd_node *running_ = nullptr;
    std::shared_ptr<const std::string> text_; // running_ as XML, printed once per commit
    std::string spare_;                       // the text before, emptied, for the next commit to fill
    bool in_place_ = false;                   // see commit()
    ConfigText entries_;                      // running_'s entries as printed, when in place
    Prefixes prefixes_;
    // The file of the configuration before the committed one, linked under a temporary name when a
    // commit replaced it, and written over by the next commit (empty: none); and the file this
    // device made running.xml last.  Once a sync of the folder has failed, the folder on disk may
    // still name the previous file running.xml: no file is written over until a sync succeeds again.
    std::string previous_path_;
    int previous_slot_ = 0;
    bool folder_synced_ = true;
    dev_t live_dev_ = 0;
    ino_t live_ino_ = 0;
    mutable std::mutex lock_mutex_;
    uint32_t lock_owner_ = 0;
    std::atomic<uint64_t> denied_operations_{0};
    std::atomic<uint64_t> denied_data_writes_{0};
};

// The last libyang error of `ctx` as "message (path)".
std::string libyang_error(const ly_ctx *ctx);

} // namespace ymapd
