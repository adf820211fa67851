#include "tests/toolbox/toolbox_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace toolbox {

namespace {

const std::string kQuorConf = std::string(TOOLBOX_TEST_ETC) + "/quor.conf";

}  // namespace

EnvMap ParseEnv(const std::string& text) {
    EnvMap env;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        size_t eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end + 1;
    }
    return env;
}

std::string Program(const std::string& name) { return std::string(TOOLBOX_TEST_BIN) + "/" + name; }

Tree::Tree(const std::string& extraDefault, const std::string& extraSections, const std::string& parent)
    : dir_(parent) {
    for (const char* d : {"Config", "Templates", "Content", "Script"}) harness::MakeDirs(dir_ / d);
    Conf("@DEFAULT\n{\nQuorPath: " + dir_.path() + "\n" + extraDefault + "}\n" + extraSections);
}

// The file lies outside dir_, so removing the temporary directory would not take it away.
Tree::~Tree() { unlink(kQuorConf.c_str()); }

void Tree::Conf(const std::string& text) { harness::WriteFile(kQuorConf, text); }

std::string Tree::ConfPath() { return kQuorConf; }

std::string Tree::Join(const std::string& dir, const std::string& rel) const {
    // An empty rel gives the directory itself, without a trailing slash.
    return rel.empty() ? dir_ / dir : dir_ / (dir + "/" + rel);
}

void Tree::Module(const std::string& name, const std::string& text) const {
    harness::WriteFile(config(name + ".od"), text);
}

void Tree::Template(const std::string& name, const std::string& text) const {
    harness::WriteFile(templates(name), text);
}

void Tree::Content(const std::string& name, const std::string& text) const {
    harness::WriteFile(content(name), text);
}

void Tree::Script(const std::string& name, const std::string& body) const {
    harness::WriteFile(script(name), "#!/bin/sh\n" + body);
    chmod(script(name).c_str(), 0755);
}

harness::Result Tree::Cgi(const std::string& program, harness::Request r) const {
    // A PATH set by the caller is kept.
    if (!r.extra.count("PATH")) r.extra["PATH"] = "/usr/bin:/bin";
    return harness::RunCgi(Program(program), r, root());
}

harness::Result Tree::Get(const std::string& program, const std::string& pathInfo,
                          const std::string& query) const {
    harness::Request r;
    r.pathInfo = pathInfo;
    // The same data field carries the query here and the body in Post; the method stays at the
    // Request's default.
    r.data = query;
    return Cgi(program, r);
}

harness::Result Tree::Post(const std::string& program, const std::string& pathInfo,
                           const std::string& body) const {
    harness::Request r;
    r.method = "POST";
    r.pathInfo = pathInfo;
    r.data = body;
    return Cgi(program, r);
}

harness::Result Tree::Confval(const std::vector<std::string>& words) const {
    return harness::Run(Program("confval"), {{"PATH", "/usr/bin:/bin"}}, root(), {}, words);
}

}  // namespace toolbox
