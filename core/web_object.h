#pragma once
// Root page class: fixes the order of a CGI response and splits the body
// into a GET and a POST handler.

#include <string>

class WebObject {
public:
    WebObject() = default;
    virtual ~WebObject() = default;
    WebObject(const WebObject&) = delete;
    WebObject& operator=(const WebObject&) = delete;

    virtual int Run();
    virtual int PrintHttpHeader();
    virtual int PrintHead();
    virtual int PrintBody();
    virtual int DoGet() = 0;
    virtual int DoPost() = 0;
    virtual int PrintHtmlOpen();
    virtual int PrintHtmlClose();

protected:
    std::string title = "title";
    std::string headExtra;
    std::string bodyAttributes;
};
