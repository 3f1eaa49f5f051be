// IETF read filters with content matches, translated by the plug-in into a native filter, and that
// filter applied to a native data tree by subtree filtering (RFC 6241 6.2): each content match must
// select exactly the native rules whose IETF form it matches.
#include <set>
#include <string>

#include "support.hpp"

using namespace ymaptest;

namespace
{

// A native configuration with one rule list of rules that differ in rule type and operations.
constexpr const char *kNativeData = R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
  <rulelist-classes><rulelist-class><ordering-index>l</ordering-index><rulelist-name>l</rulelist-name><rules>
    <rule><ordering-index>kill</ordering-index><rule-name>kill</rule-name>
      <rule-type><type>protocol-operation</type><value>kill-session</value></rule-type>
      <access-operations><create>0</create><read>0</read><update>0</update><delete>0</delete><exec>1</exec><all>0</all></access-operations>
      <action>deny</action></rule>
    <rule><ordering-index>get</ordering-index><rule-name>get</rule-name>
      <rule-type><type>protocol-operation</type><value>get</value></rule-type>
      <access-operations><create>0</create><read>0</read><update>0</update><delete>0</delete><exec>0</exec><all>1</all></access-operations>
      <action>permit</action></rule>
    <rule><ordering-index>ifs</ordering-index><rule-name>ifs</rule-name>
      <rule-type><type>data-node</type><value>/if:interfaces</value></rule-type>
      <access-operations><create>0</create><read>1</read><update>0</update><delete>0</delete><exec>1</exec><all>0</all></access-operations>
      <action>permit</action></rule>
    <rule><ordering-index>other</ordering-index><rule-name>other</rule-name>
      <rule-type><type>data-node</type><value>kill-session</value></rule-type>
      <access-operations><create>0</create><read>1</read><update>0</update><delete>0</delete><exec>0</exec><all>0</all></access-operations>
      <action>deny</action></rule>
  </rules></rulelist-class></rulelist-classes>
</nacm>)";

const DataNode *data_child(const DataNode *node, std::string_view tag)
{
    return child(const_cast<DataNode *>(node), tag);
}

// Subtree filtering of one data node by one filter node: content-match children (with a value) must
// all equal a data child; with no other children the node is selected whole, otherwise at least one
// selection or containment child must select something.
bool selects(const yhost::Target &tree, const yhost::TargetNode &filter, const DataNode *data)
{
    bool has_other = false, other_selects = false;
    for (const yhost::TargetNode &f : tree.children(filter)) {
        if (tree.value(f) != nullptr) {
            bool equal = false;
            for (uint32_t i = 0; i < data->child_count && !equal; ++i)
                equal = data->children[i].tag == std::string_view(tree.name(f)) && data->children[i].value != nullptr &&
                        std::string_view(data->children[i].value) == tree.value(f);
            if (!equal)
                return false;
            continue;
        }
        has_other = true;
        for (uint32_t i = 0; i < data->child_count && !other_selects; ++i)
            if (data->children[i].tag == std::string_view(tree.name(f)))
                other_selects = tree.children(f).empty() || selects(tree, f, &data->children[i]);
    }
    return !has_other || other_selects;
}

const yhost::TargetNode *target_child(const yhost::Target &tree, const yhost::TargetNode &node, std::string_view name)
{
    for (const yhost::TargetNode &c : tree.children(node))
        if (name == tree.name(c))
            return &c;
    return nullptr;
}

struct ReadFilters : MapTest {
    // The names of the native rules that the translated filter's rule entry selects.
    std::set<std::string> selected(const std::string &ietf_rule)
    {
        req.set_kind(0);
        DataNode *filter = parse("<nacm xmlns=\"urn:ietf:params:xml:ns:yang:ietf-netconf-acm\"><rule-list><rule>" +
                                 ietf_rule + "</rule></rule-list></nacm>");
        EXPECT_EQ(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm(req.ctx(), filter, req.target()), 0u);
        // The expansion of the top container logs the counters it cannot read in a get-config.
        const std::vector<std::string> errors = req.errors();
        for (const std::string &error : errors)
            EXPECT_EQ(error, "Unsupported tag is specified in the request.");
        expect_errors(errors);
        const yhost::TargetNode *at = &req.target_tree().root();
        for (const char *name : {"nacm", "rulelist-classes", "rulelist-class", "rules", "rule"}) {
            at = target_child(req.target_tree(), *at, name);
            if (at == nullptr) {
                ADD_FAILURE() << "no " << name << " in the native filter:\n" << req.target_tree().to_paths();
                return {};
            }
        }
        const DataNode *rules =
            data_child(data_child(data_child(parse(kNativeData), "rulelist-classes"), "rulelist-class"), "rules");
        std::set<std::string> names;
        for (uint32_t i = 0; i < rules->child_count; ++i)
            if (selects(req.target_tree(), *at, &rules->children[i]))
                names.insert(data_child(&rules->children[i], "rule-name")->value);
        req.target_tree().clear();
        return names;
    }
};

TEST_F(ReadFilters, ContentMatchesSelectTheMatchingNativeRules)
{
    struct Case {
        const char *ietf_rule;
        std::set<std::string> rules;
    };
    const std::vector<Case> cases = {
        {"<rpc-name>kill-session</rpc-name>", {"kill"}},
        {"<rpc-name>get</rpc-name>", {"get"}},
        {"<rpc-name>edit-config</rpc-name>", {}},
        {"<path>/if:interfaces</path>", {"ifs"}},
        {"<path>kill-session</path>", {"other"}},
        {"<access-operations>exec</access-operations>", {"kill"}},
        {"<access-operations>read exec</access-operations>", {"ifs"}},
        {"<access-operations>exec read</access-operations>", {"ifs"}},
        {"<access-operations>*</access-operations>", {"get"}},
        {"<access-operations>read</access-operations>", {"other"}},
        {"<access-operations>update</access-operations>", {}},
        {"<rpc-name>kill-session</rpc-name><access-operations>exec</access-operations>", {"kill"}},
        // two content matches in one IETF rule become matches in two native containers, which select
        // independently: a superset, which the framework filters again with the IETF filter
        {"<rpc-name>kill-session</rpc-name><access-operations>read</access-operations>", {"kill", "other"}},
        // selection nodes select every rule that has the node
        {"<rpc-name/>", {"kill", "get", "ifs", "other"}},
        {"<access-operations/>", {"kill", "get", "ifs", "other"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ietf_rule);
        EXPECT_EQ(selected(c.ietf_rule), c.rules);
    }
}

} // namespace
