/*
 * Writes a page as overridable steps, from HTTP header to closing tags. PrintHead also opens the
 * BODY element that PrintHtmlClose ends, so overriding one affects the other.
 */
#include "core/web_object.h"

#include "core/cgi.h"
#include "core/output.h"

int WebObject::Run() {
    // Every step runs whatever the others returned.
    int result = PrintHttpHeader();
    result &= PrintHtmlOpen();
    result &= PrintHead();
    result &= PrintBody();
    result &= PrintHtmlClose();
    return result;
}

int WebObject::PrintHttpHeader() {
    Out("Content-type: text/html\n\n");
    return 1;
}

int WebObject::PrintHead() {
    Out("<HEAD>");
    Out(headExtra);
    Out("<TITLE>");
    Out(title);
    Out("</TITLE></HEAD>");
    Out("<BODY ");
    Out(bodyAttributes);
    Out(">");
    return 1;
}

int WebObject::PrintBody() {
    // The first letter decides: PUT also reaches DoPost, while an empty method falls to DoGet.
    if (!cgi::REQUEST_METHOD.empty() && cgi::REQUEST_METHOD[0] == 'P') return DoPost();
    return DoGet();
}

int WebObject::PrintHtmlOpen() {
    Out("<HTML>");
    return 1;
}

int WebObject::PrintHtmlClose() {
    Out("</BODY></HTML>\n");
    return 1;
}
