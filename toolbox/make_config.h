#pragma once
// confmake's page: the toolbox page object unchanged (a form, its stored
// settings and the configuration files generated from them).

#include "toolbox/quor_web_object.h"

class MakeConfig : public QuorWebObject {
public:
    using QuorWebObject::QuorWebObject;
};
