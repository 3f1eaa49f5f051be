// What the host knows of the YANG modules it serves (ietf-netconf-acm and the two native modules),
// read from the modules themselves with libyang once and kept as a small tree of data nodes: kinds,
// list keys, ordering, leaf types and how a leaf's XML text becomes its lexical form.  The readers
// and writers consult it per element without calling libyang.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace yhost
{

class Schema
{
  public:
    enum class Kind : uint8_t { Container, List, Leaf, LeafList };
    // How the XML text of a leaf becomes its value: kept as written (strings and unions that hold
    // one), trimmed of surrounding XML white space (enumerations, booleans, numbers...), or split at
    // white space and joined with single spaces (bits).
    enum class Text : uint8_t { AsWritten, Trimmed, Collapsed };

    struct Node {
        std::string name;
        const char *ns = nullptr;     // the module's namespace
        const char *prefix = nullptr; // the module's prefix
        Kind kind = Kind::Container;
        Text text = Text::AsWritten;
        bool user_ordered = false;     // a list or leaf-list ordered by user
        std::string type;              // leaf base type: "string", "bits", "enumeration", "union"...
        std::vector<std::string> keys; // list keys, in order
        // The innermost choice the node is in (0: none; numbered per schema) and its case there.
        unsigned choice = 0;
        std::string choice_name, case_name;
        const Node *parent = nullptr;
        std::vector<const Node *> children; // data children (choices and cases see through)

        const Node *child(std::string_view child_name) const;
        bool is_list_like() const { return kind == Kind::List || kind == Kind::LeafList; }
        unsigned list_depth() const; // lists at and above this node
        std::string path() const;    // "/nacm/rule-list/rule"
    };

    // Loads the three served modules from `dir`.  On failure returns nullptr and sets *error.
    static std::unique_ptr<Schema> load(const std::string &dir, std::string *error);

    // The modules from the first folder of default_dirs() that holds them, loaded once per process.
    // nullptr (with *error set, if given) when none does or they do not load.
    static const Schema *served(std::string *error = nullptr);

    // Where served() looks, in order: <folder of the running executable>/../share/yang/modules/ymap,
    // then the source tree's yang/.
    static std::vector<std::string> default_dirs();

    // Whether `dir` holds the three module files.
    static bool has_modules(const std::string &dir);

    // The module files of the served modules.
    static const std::vector<std::string> &module_files();

    const Node *top(std::string_view ns, std::string_view name) const;
    // A node by namespace and a path of plain node names ("/nacm/rule-list/rule"), or nullptr.
    const Node *find(std::string_view ns, std::string_view path) const;
    bool serves(std::string_view ns) const;
    // The module's own text of a served namespace (every Node::ns of the module is this pointer).
    const char *ns_text(std::string_view ns) const;
    const std::string &dir() const { return dir_; }

  private:
    struct Module {
        std::string ns;
        std::string prefix;
        std::vector<const Node *> tops;
    };
    friend struct SchemaBuilder;
    std::string dir_;
    std::deque<Module> modules_;
    std::deque<Node> nodes_;
};

} // namespace yhost
