// Writers of a generated policy as XML: the standard model's form and the native form.
#pragma once

#include <cstdio>
#include <string>

#include "policy.hpp"

namespace gen
{

// A buffered XML stream: flushes every megabyte, so memory stays flat whatever the policy's size.
class Output
{
  public:
    explicit Output(FILE *file);
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    bool flush(); // false once a write has failed
    void raw(const char *text);
    void top(const char *tag, const char *ns); // the top element, with the path prefixes declared
    void open(int depth, const char *tag);
    void close(int depth, const char *tag);
    void leaf(int depth, const char *tag, const std::string &value); // nothing when value is empty

  private:
    void indent(int depth);
    void escaped(const std::string &text);
    FILE *file_;
    std::string buffer_;
    bool failed_ = false;
};

class IetfWriter : public Sink
{
  public:
    explicit IetfWriter(Output &out) : out_(out) {}
    void begin(const Defaults &defaults) override;
    void group(const Group &group) override;
    void rule_list(const RuleList &list) override;
    void end() override;

  private:
    void close_groups();
    Output &out_;
    bool in_groups_ = false;
};

class NativeWriter : public Sink
{
  public:
    explicit NativeWriter(Output &out) : out_(out) {}
    void begin(const Defaults &defaults) override;
    void group(const Group &group) override;
    void rule_list(const RuleList &list) override;
    void end() override;

  private:
    void write_rule(const Rule &rule);
    Output &out_;
    bool in_groups_ = false;
    bool in_classes_ = false;
};

} // namespace gen
