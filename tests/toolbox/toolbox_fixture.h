#pragma once
// A toolbox tree in a temporary directory (Config, Templates, Content,
// Script) and the quor.conf of the test copies of pagegen, confmake and
// confval, which read it from a directory of the build tree. Every test that
// uses it holds the one quor.conf, so these tests never run at the same time.

#include <map>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace toolbox {

inline const std::string kHeader = "Content-type: text/html\n\n";

class Tree {
public:
    // quor.conf: DEFAULT holds QuorPath: of this tree and the extra entries.
    // The tree is made below parent (default /tmp).
    explicit Tree(const std::string& extraDefault = "", const std::string& extraSections = "",
                  const std::string& parent = "/tmp");
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Replaces quor.conf with text (no QuorPath: unless text has one).
    void Conf(const std::string& text);
    // Where quor.conf is.
    static std::string ConfPath();
    const std::string& root() const { return dir_.path(); }
    std::string config(const std::string& rel = "") const { return Join("Config", rel); }
    std::string templates(const std::string& rel = "") const { return Join("Templates", rel); }
    std::string content(const std::string& rel = "") const { return Join("Content", rel); }
    std::string script(const std::string& rel = "") const { return Join("Script", rel); }

    void Module(const std::string& name, const std::string& text) const;
    void Template(const std::string& name, const std::string& text) const;
    void Content(const std::string& name, const std::string& text) const;
    // An executable /bin/sh script.
    void Script(const std::string& name, const std::string& body) const;

    // A request to a test copy of pagegen or confmake, run in the tree's root
    // with PATH set (as a web server does).
    harness::Result Cgi(const std::string& program, harness::Request r) const;
    harness::Result Get(const std::string& program, const std::string& pathInfo,
                        const std::string& query = "") const;
    harness::Result Post(const std::string& program, const std::string& pathInfo,
                         const std::string& body) const;
    // The test copy of confval with these words after its name.
    harness::Result Confval(const std::vector<std::string>& words) const;

private:
    std::string Join(const std::string& dir, const std::string& rel) const;
    harness::TempDir dir_;
};

using EnvMap = std::map<std::string, std::string>;
// A script's "NAME=value" lines (as env prints them) as a map; no value may
// hold a line feed.
EnvMap ParseEnv(const std::string& text);

// The test copy of a toolbox program.
std::string Program(const std::string& name);

}  // namespace toolbox
