// Rendering a template of the Templates directory with the page's sources
// and a list iterator of its own: the page itself, and generated files.

#include "core/output.h"
#include "toolbox/list_iterator.h"
#include "toolbox/quor_template.h"
#include "toolbox/quor_web_object.h"
#include "toolbox/template_sources.h"

void QuorWebObject::RegisterTemplateSources() {
    if (pageTemplate == nullptr) return;
    for (const ToolboxSource& s : kToolboxSources) pageTemplate->AddSource(s.name, s.callback);
}

void QuorWebObject::CreateListIterator() {
    if (pageTemplate == nullptr) return;
    listIterator = std::make_unique<QuorIterator>();
    CurrentIterator = listIterator.get();
    pageTemplate->iterator = listIterator.get();
}

bool QuorWebObject::Render(const std::string& path, std::string* out) {
    if (refused) return false;
    QuorTemplate engine(path, out);
    pageTemplate = &engine;
    engine.SetDirectory(templatePath);
    RegisterTemplateSources();
    CreateListIterator();
    engine.Run();
    // The template and its iterator go together.
    pageTemplate = nullptr;
    CurrentIterator = nullptr;
    listIterator.reset();
    // A refusal while it rendered (a template or script that failed the
    // checks) leaves a text that must not be used.
    return !engine.Exceeded() && !refused;
}

bool QuorWebObject::WriteTemplate(std::string* out, std::string_view templateName) {
    if (out == nullptr) return true;
    return Render(templatePath + "/" + std::string(templateName), out);
}

void QuorWebObject::RenderPage() {
    if (std::optional<std::string> path = ChooseTemplate()) {
        if (!checkOwnership) {
            Render(*path, nullptr);
        } else {
            // Kept back until it is known that no part of it was refused.
            std::string page;
            Render(*path, &page);
            if (!refused) Out(page);
        }
    }
    preProcessOutput.reset();
    postProcessOutput.reset();
}
