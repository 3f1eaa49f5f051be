#include "datastore.hpp"

#include "ymap_host/io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "log.hpp"
#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

namespace ymapd
{

namespace
{

// The files a commit makes beside running.xml: a new one (mkostemp's six letters or digits after the
// prefix), and the previous configuration's file, kept under one of two names.
constexpr const char *kNewPrefix = ".running.xml.new-";
constexpr const char *kPreviousA = ".running.xml.previous-a";
constexpr const char *kPreviousB = ".running.xml.previous-b";
constexpr uint32_t kParse = LYD_PARSE_STRICT | LYD_PARSE_NO_STATE;
constexpr uint32_t kValidate = LYD_VALIDATE_NO_STATE;

bool read_file(const std::string &path, std::string *text, bool *missing, std::string *error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    if (!yhost::read_all(fd, text)) {
        *error = "cannot read " + path + ": " + strerror(errno);
        close(fd);
        return false;
    }
    close(fd);
    return true;
}

std::string print_xml(const lyd_node *tree)
{
    if (tree == nullptr)
        return "";
    char *text = nullptr;
    if (lyd_print_mem(&text, tree, LYD_XML, LYD_PRINT_WITHSIBLINGS) != LY_SUCCESS || text == nullptr)
        return "";
    std::string out(text);
    free(text);
    return out;
}

std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

// The printed configuration and the prefix declarations that go on its first top element, at `at`
// (the text is written around them, not copied).
struct Stored {
    const std::string &xml;
    size_t at;
    std::string declarations;
};

Stored with_prefixes(const std::string &xml, const Prefixes &prefixes)
{
    size_t end = xml.find('>');
    if (end == std::string::npos || prefixes.empty())
        return {xml, xml.size(), ""};
    if (end > 0 && xml[end - 1] == '/')
        --end;
    std::string declarations;
    for (const auto &[prefix, uri] : prefixes)
        declarations += " xmlns:" + prefix + "=\"" + escaped(uri) + "\"";
    return {xml, end, declarations};
}

bool write_stored(int fd, const Stored &stored)
{
    const std::string &xml = stored.xml;
    return yhost::write_all(fd, xml.data(), stored.at) &&
           yhost::write_all(fd, stored.declarations.data(), stored.declarations.size()) &&
           yhost::write_all(fd, xml.data() + stored.at, xml.size() - stored.at);
}

void collect_prefixes(const yhost::SourceTree &tree, const DataNode *node, Prefixes *out)
{
    for (const auto &declared : tree.prefixes(node))
        if (std::find(out->begin(), out->end(), declared) == out->end())
            out->push_back(declared);
    if ((node->flags & 0x40) && node->children != nullptr)
        for (uint32_t i = 0; i < node->child_count; ++i)
            collect_prefixes(tree, &node->children[i], out);
}

// Adds `more` to `into`; false with the prefix when one is bound to two namespaces.
bool merge_prefixes(const Prefixes &more, Prefixes *into, std::string *clash)
{
    for (const auto &[prefix, uri] : more) {
        const std::string &name = prefix; // a structured binding cannot be captured in C++17
        auto same = std::find_if(into->begin(), into->end(), [&](const auto &p) { return p.first == name; });
        if (same == into->end())
            into->emplace_back(prefix, uri);
        else if (same->second != uri) {
            *clash = "prefix '" + prefix + "' is bound to " + same->second + " in the stored configuration, not " + uri;
            return false;
        }
    }
    return true;
}

bool type_reaches_out(const lysc_type *type)
{
    if (type->basetype == LY_TYPE_LEAFREF || type->basetype == LY_TYPE_INST)
        return true;
    if (type->basetype == LY_TYPE_UNION) {
        const auto *u = reinterpret_cast<const lysc_type_union *>(type);
        LY_ARRAY_COUNT_TYPE i;
        LY_ARRAY_FOR(u->types, i)
        if (type_reaches_out(u->types[i]))
            return true;
    }
    return false;
}

// Whether validating `node` needs more of the tree than the node and its own subtree, or changes it.
bool reaches_out(const lysc_node *node)
{
    if (LY_ARRAY_COUNT(lysc_node_when(node)) > 0 || LY_ARRAY_COUNT(lysc_node_musts(node)) > 0 ||
        (node->flags & LYS_MAND_TRUE) || (node->nodetype & (LYS_CHOICE | LYS_CASE)))
        return true;
    auto counted = [](uint32_t min, uint32_t max) { return min > 0 || (max != 0 && max != UINT32_MAX); };
    switch (node->nodetype) {
    case LYS_LIST: {
        const auto *list = reinterpret_cast<const lysc_node_list *>(node);
        return LY_ARRAY_COUNT(list->uniques) > 0 || counted(list->min, list->max);
    }
    case LYS_LEAFLIST: {
        const auto *list = reinterpret_cast<const lysc_node_leaflist *>(node);
        return LY_ARRAY_COUNT(list->dflts) > 0 || counted(list->min, list->max) || type_reaches_out(list->type);
    }
    case LYS_LEAF: {
        const auto *leaf = reinterpret_cast<const lysc_node_leaf *>(node);
        return leaf->dflt != nullptr || type_reaches_out(leaf->type);
    }
    default:
        return false;
    }
}

bool only_local_constraints(const lys_module *module)
{
    bool local = true;
    lysc_module_dfs_full(
        module,
        [](lysc_node *node, void *data, ly_bool *) {
            if (reaches_out(node))
                *static_cast<bool *>(data) = false;
            return LY_SUCCESS;
        },
        &local);
    return local;
}

// Whether `node` is in the tree whose first top node is `top` (not in a part taken out).
bool linked(const lyd_node *node, const lyd_node *top)
{
    while (lyd_parent(node) != nullptr)
        node = lyd_parent(node);
    for (; top != nullptr; top = top->next)
        if (top == node)
            return true;
    return false;
}

// Whether no other open file refers to the file of `fd` (so that writing over it cannot tear what a
// reader of an earlier running.xml still reads): a write lease is granted only then, and is given
// back at once.  A reader opening it in between would have the lease broken with SIGWINCH, whose
// default is to be ignored, not the SIGIO that ends the process.
bool unshared(int fd)
{
    if (fcntl(fd, F_SETSIG, SIGWINCH) != 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
        return false;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return true;
}

bool only_space(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Whether `name` is one this device gives its temporary files (and no other name an operator might
// give a file of hers, such as ".running.xml.orig").
bool own_temporary(const char *name)
{
    if (strcmp(name, kPreviousA) == 0 || strcmp(name, kPreviousB) == 0)
        return true;
    size_t prefix = strlen(kNewPrefix);
    if (strncmp(name, kNewPrefix, prefix) != 0 || strlen(name) != prefix + 6)
        return false;
    return std::all_of(name + prefix, name + prefix + 6, [](char c) { return isalnum(static_cast<unsigned char>(c)); });
}

} // namespace

Prefixes declared_prefixes(const yhost::SourceTree &tree)
{
    Prefixes out;
    collect_prefixes(tree, tree.root(), &out);
    out.erase(std::remove_if(out.begin(), out.end(), [](const auto &p) { return p.second == yhost::NETCONF_BASE_NS; }),
              out.end());
    return out;
}

std::string libyang_error(const ly_ctx *ctx)
{
    const char *message = ly_errmsg(ctx);
    std::string text = message != nullptr ? message : "unknown libyang error";
    const char *path = ly_errpath(ctx);
    if (path != nullptr && *path != '\0')
        text += std::string(" (") + path + ")";
    return text;
}

Datastore::~Datastore()
{
    unload();
}

void Datastore::unload()
{
    std::unique_lock<std::shared_mutex> hold(data_mutex_);
    lyd_free_all(running_);
    running_ = nullptr;
    text_.reset();
    if (!previous_path_.empty())
        unlink(previous_path_.c_str());
    previous_path_.clear();
    if (folder_ >= 0)
        close(folder_); // and its lock with it
    folder_ = -1;
}

// Opens DIR and locks it: two devices on one folder would each write running.xml from their own
// configuration (and sweep each other's files), so that the last edit of one undoes the other's.
bool Datastore::take_folder(std::string *error)
{
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open the datastore folder " + dir_ + ": " + strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        close(fd);
        *error = saved == EWOULDBLOCK ? "the datastore folder " + dir_ + " is in use by another ymap-nacmd"
                                      : "cannot lock the datastore folder " + dir_ + ": " + strerror(saved);
        return false;
    }
    folder_ = fd;
    return true;
}

bool Datastore::open(const ly_ctx *ctx, const std::string &dir, std::string *error)
{
    ctx_ = ctx;
    dir_ = dir;
    path_ = dir + "/running.xml";
    struct stat info {
    };
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "the datastore folder " + dir + " does not exist or is not a folder";
        return false;
    }
    if (!take_folder(error))
        return false;
    remove_stale_temporaries();
    const lys_module *module = ly_ctx_get_module_implemented_ns(ctx, YMAP_NATIVE_CFG_NS);
    in_place_ = module != nullptr && only_local_constraints(module);
    std::string text;
    bool missing = false;
    if (!read_file(path_, &text, &missing, error))
        return missing; // no file: an empty configuration
    if (only_space(text))
        return true;
    lyd_node *tree = nullptr;
    if (lyd_parse_data_mem(ctx, text.c_str(), LYD_XML, kParse, kValidate, &tree) != LY_SUCCESS) {
        *error = path_ + " is not a valid native configuration: " + libyang_error(ctx);
        lyd_free_all(tree);
        return false;
    }
    for (const lyd_node *top = tree; top != nullptr; top = top->next) {
        if (strcmp(top->schema->module->ns, YMAP_NATIVE_CFG_NS) != 0) {
            *error = path_ + " holds '" + top->schema->name + "' of module " + top->schema->module->name +
                     ", not the native nacm configuration";
            lyd_free_all(tree);
            return false;
        }
    }
    running_ = tree;
    if (in_place_) {
        entries_.reset(tree);
        text_ = std::make_shared<std::string>(entries_.text(tree, {}));
    } else {
        text_ = std::make_shared<std::string>(print_xml(tree));
    }
    if (auto source = yhost::SourceTree::from_xml(text, error))
        prefixes_ = declared_prefixes(*source);
    return true;
}

std::string Datastore::config_xml(Prefixes *prefixes) const
{
    std::shared_lock<std::shared_mutex> hold(data_mutex_);
    if (prefixes != nullptr)
        *prefixes = prefixes_;
    return text_ ? *text_ : std::string();
}

std::shared_ptr<const std::string> Datastore::config_text(Prefixes *prefixes) const
{
    std::shared_lock<std::shared_mutex> hold(data_mutex_);
    if (prefixes != nullptr)
        *prefixes = prefixes_;
    return text_;
}

// Whether another session holds the lock that `session`'s edit needs (then refused with in-use).
bool Datastore::locked_out(uint32_t session, Refusal *refusal) const
{
    std::lock_guard<std::mutex> hold(lock_mutex_);
    if (session == 0 || lock_owner_ == 0 || lock_owner_ == session)
        return false;
    *refusal = {"in-use", "", "running is locked by session " + std::to_string(lock_owner_)};
    refusal->protocol = true;
    return true;
}

bool Datastore::commit(const Change &change, const Prefixes &prefixes, bool store, Refusal *refusal, uint32_t session)
{
    // One commit at a time; readers go on with the committed text until the new one is stored and
    // takes its place.
    std::lock_guard<std::mutex> one_commit(commit_mutex_);
    if (locked_out(session, refusal))
        return false;
    Prefixes declared = prefixes_;
    std::string clash;
    if (!merge_prefixes(prefixes, &declared, &clash)) {
        *refusal = {"invalid-value", "", clash};
        return false;
    }
    return in_place_ ? commit_in_place(change, declared, store, refusal)
                     : commit_copy(change, declared, store, refusal);
}

bool Datastore::commit_in_place(const Change &change, Prefixes &declared, bool store, Refusal *refusal)
{
    EditLog log;
    EntryTexts fresh;
    if (!change(&running_, &log, refusal) || !check_touched(log, &fresh, refusal)) {
        log.undo(&running_);
        return false;
    }
    if (!store) {
        log.undo(&running_);
        return true;
    }
    std::string text;
    text.swap(spare_); // the pages of the text before last, already in memory
    entries_.text(running_, fresh, &text);
    if (!store_text(std::move(text), declared, refusal)) {
        log.undo(&running_);
        return false;
    }
    for (const lyd_node *node : log.removed())
        entries_.forget(node);
    entries_.keep(std::move(fresh));
    return true; // the log frees what the edit took out
}

namespace
{

// The list entry closest above `node` (itself if it is one); null when there is none.
const lyd_node *entry_of(const lyd_node *node)
{
    while (node != nullptr && !ConfigText::is_entry(node))
        node = lyd_parent(node);
    return node;
}

} // namespace

// Validates what the edit touched: each list entry it made or changed something in, with its
// ancestors, in a tree of its own, and each leaf it set outside every entry.  Then makes again the
// texts of the entries it touched, the deepest first, each from its children.
bool Datastore::check_touched(const EditLog &log, EntryTexts *fresh, Refusal *refusal) const
{
    std::vector<const lyd_node *> units, dirty;
    auto add = [](std::vector<const lyd_node *> &to, const lyd_node *node) {
        if (node != nullptr && std::find(to.begin(), to.end(), node) == to.end())
            to.push_back(node);
    };
    for (const lyd_node *node : log.touched()) {
        if (node == nullptr || !linked(node, running_))
            continue; // a top node taken out, or a node inside a part taken out: nothing to check
        const lyd_node *entry = entry_of(node);
        add(units, entry != nullptr ? entry : node->schema->nodetype & LYD_NODE_TERM ? node : nullptr);
        for (; entry != nullptr; entry = entry_of(lyd_parent(entry)))
            add(dirty, entry);
    }
    for (const lyd_node *unit : units) {
        lyd_node *copy = nullptr;
        if (lyd_dup_single(unit, nullptr, LYD_DUP_RECURSIVE | LYD_DUP_WITH_PARENTS, &copy) != LY_SUCCESS) {
            *refusal = {"operation-failed", "", "cannot copy the edited entry: " + libyang_error(ctx_), ""};
            return false;
        }
        lyd_node *root = copy;
        while (lyd_parent(root) != nullptr)
            root = lyd_parent(root);
        bool valid = lyd_validate_all(&root, ctx_, kValidate, nullptr) == LY_SUCCESS;
        lyd_free_all(root);
        if (!valid) {
            *refusal = {"invalid-value", "", "the native configuration would be invalid: " + libyang_error(ctx_), ""};
            return false;
        }
    }
    std::vector<std::pair<int, const lyd_node *>> deepest_first;
    for (const lyd_node *entry : dirty)
        deepest_first.emplace_back(ConfigText::depth(entry), entry);
    std::stable_sort(deepest_first.begin(), deepest_first.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &step : deepest_first)
        (*fresh)[step.second] = entries_.join(step.second, *fresh);
    return true;
}

bool Datastore::commit_copy(const Change &change, Prefixes &declared, bool store, Refusal *refusal)
{
    lyd_node *copy = nullptr;
    if (running_ != nullptr && lyd_dup_siblings(running_, nullptr, LYD_DUP_RECURSIVE, &copy) != LY_SUCCESS) {
        *refusal = {"operation-failed", "", "cannot copy the configuration: " + libyang_error(ctx_), ""};
        return false;
    }
    EditLog log; // what the change takes out of the copy goes with it
    if (!change(&copy, &log, refusal) || lyd_validate_all(&copy, ctx_, kValidate, nullptr) != LY_SUCCESS) {
        if (refusal->tag.empty())
            *refusal = {"invalid-value", "", "the native configuration would be invalid: " + libyang_error(ctx_), ""};
        lyd_free_all(copy);
        return false;
    }
    if (!store || !store_text(print_xml(copy), declared, refusal)) {
        lyd_free_all(copy);
        return !store;
    }
    lyd_free_all(running_); // only commits read running_, and this one holds them off
    running_ = copy;
    return true;
}

// Writes `text` with the prefix declarations and makes it, and them, the committed configuration.
bool Datastore::store_text(std::string &&text, Prefixes &declared, Refusal *refusal)
{
    std::string error;
    if (!write_file(text, declared, &error)) {
        *refusal = {"operation-failed", "", "cannot store the configuration: " + error, ""};
        return false;
    }
    std::shared_ptr<const std::string> old = std::make_shared<std::string>(std::move(text));
    {
        std::unique_lock<std::shared_mutex> hold(data_mutex_);
        text_.swap(old);
        prefixes_.swap(declared);
    }
    // Readers copy the text under the lock and keep no reference: the old one is this commit's alone
    // (made as a std::string, not a const one), and its room serves the next commit.
    if (old != nullptr && old.use_count() == 1)
        spare_ = std::move(const_cast<std::string &>(*old));
    return true;
}

bool Datastore::validate_alone(const Change &change, Refusal *refusal) const
{
    lyd_node *tree = nullptr;
    EditLog log;
    bool ok = change(&tree, &log, refusal);
    if (ok && lyd_validate_all(&tree, ctx_, kValidate, nullptr) != LY_SUCCESS) {
        *refusal = {"invalid-value", "", "the native configuration would be invalid: " + libyang_error(ctx_), ""};
        ok = false;
    }
    lyd_free_all(tree);
    return ok;
}

// The file a commit writes, in the folder and not yet running.xml: the previous configuration's file
// when it can be written over (its room is allocated and its pages are in memory, and replacing
// running.xml by it frees no file: freeing 5 MB costs more than writing them), else a new one.  It
// cannot while the folder is not known synced since it was renamed out: the folder on disk may still
// name it running.xml, and a crash in the middle of writing over it would bring back a torn file.
int Datastore::open_file(std::string *temp, bool *reused)
{
    *reused = false;
    if (!previous_path_.empty()) {
        temp->swap(previous_path_);
        previous_path_.clear();
        int fd = folder_synced_ ? ::open(temp->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
        struct stat info {
        };
        if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && unshared(fd)) {
            *reused = true;
            return fd;
        }
        if (fd >= 0)
            close(fd);
        unlink(temp->c_str());
    }
    *temp = dir_ + "/" + kNewPrefix + "XXXXXX";
    return mkostemp(temp->data(), O_CLOEXEC);
}

// Links running.xml, when it is the file this device made, under a temporary name, so that the rename
// about to replace it frees nothing and the next commit can write over it.  The name, or "" when
// running.xml is not kept.
std::string Datastore::keep_live_file()
{
    struct stat info {
    };
    if (live_ino_ == 0 || lstat(path_.c_str(), &info) != 0 || info.st_dev != live_dev_ || info.st_ino != live_ino_ ||
        info.st_nlink != 1)
        return "";
    previous_slot_ ^= 1;
    std::string name = dir_ + "/" + (previous_slot_ ? kPreviousA : kPreviousB);
    unlink(name.c_str());
    return link(path_.c_str(), name.c_str()) == 0 ? name : "";
}

// The file written whole and synced, renamed over running.xml, the folder synced: a crash at any
// moment leaves the old or the new file whole.
bool Datastore::write_file(const std::string &text, const Prefixes &prefixes, std::string *error)
{
    std::string temp;
    bool reused = false;
    int fd = open_file(&temp, &reused);
    if (fd < 0) {
        *error = "cannot create a file in " + dir_ + ": " + strerror(errno);
        return false;
    }
    Stored stored = with_prefixes(text, prefixes);
    off_t size = static_cast<off_t>(text.size() + stored.declarations.size());
    struct stat written {
    };
    bool ok =
        write_stored(fd, stored) && (!reused || ftruncate(fd, size) == 0) && fsync(fd) == 0 && fstat(fd, &written) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    std::string kept = ok ? keep_live_file() : "";
    if (ok && rename(temp.c_str(), path_.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        if (!kept.empty())
            unlink(kept.c_str());
        *error = "cannot write " + path_ + ": " + strerror(saved);
        return false;
    }
    previous_path_ = kept;
    live_dev_ = written.st_dev;
    live_ino_ = written.st_ino;
    // The file holds the new configuration now: a failed sync of the folder is logged, and the commit
    // stands (reporting a failure would leave memory and disk apart).
    folder_synced_ = sync_folder_(folder_) == 0;
    if (!folder_synced_)
        log_line("warning: " + path_ + " is replaced, but " + dir_ + " cannot be synced: " + strerror(errno) +
                 " (a crash before the system writes the folder may bring back the previous configuration)");
    return true;
}

// Temporary files a killed device left behind (never renamed, so never the configuration).
void Datastore::remove_stale_temporaries() const
{
    DIR *folder = opendir(dir_.c_str());
    if (folder == nullptr)
        return;
    while (const dirent *entry = readdir(folder))
        if (own_temporary(entry->d_name))
            unlinkat(dirfd(folder), entry->d_name, 0);
    closedir(folder);
}

uint32_t Datastore::lock_owner() const
{
    std::lock_guard<std::mutex> hold(lock_mutex_);
    return lock_owner_;
}

bool Datastore::lock(uint32_t session, uint32_t *holder)
{
    std::lock_guard<std::mutex> no_commit(commit_mutex_); // an edit that checked the lock is stored first
    std::lock_guard<std::mutex> hold(lock_mutex_);
    if (lock_owner_ != 0) {
        *holder = lock_owner_;
        return false;
    }
    lock_owner_ = session;
    return true;
}

bool Datastore::unlock(uint32_t session)
{
    std::lock_guard<std::mutex> hold(lock_mutex_);
    if (lock_owner_ != session)
        return false;
    lock_owner_ = 0;
    return true;
}

void Datastore::release(uint32_t session)
{
    std::lock_guard<std::mutex> hold(lock_mutex_);
    if (lock_owner_ == session)
        lock_owner_ = 0;
}

std::string Datastore::counters_xml() const
{
    return std::string("<aaa-nacm xmlns=\"") + YMAP_NATIVE_OPER_NS + "\"><counters><denied-operations>" +
           std::to_string(denied_operations_.load()) + "</denied-operations><denied-data-writes>" +
           std::to_string(denied_data_writes_.load()) + "</denied-data-writes></counters></aaa-nacm>";
}

} // namespace ymapd
