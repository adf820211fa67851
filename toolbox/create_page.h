#pragma once
// pagegen's page: a module page that keeps the list of its member modules.

#include "toolbox/quor_web_object.h"

class CreatePage : public QuorWebObject {
public:
    using QuorWebObject::QuorWebObject;
    // Writes the module list, then handles the GET as every toolbox page.
    int DoGet() override;
    // The module list takes the place of generated configuration files.
    void GenerateFiles() override;
    // None: the list is rendered from no template.
    std::vector<std::string> GeneratedTemplates() const override;
};
