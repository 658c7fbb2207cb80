// The block keeps the options constant out of the page's global scope: the
// page's own scripts never see it.
#include "shell/page_scripts.h"

#include "base/json_writer.h"
#include "shell/wire_constants.h"

namespace tavelin::shell {

std::string bridge_script(std::string_view source, const std::vector<std::string>& origins,
                          std::string_view transport_base) {
  JsonWriter options;
  options.begin_object().key("origins").begin_array();
  for (const std::string& origin : origins) options.string(origin);
  options.end_array().field("transportBase", transport_base).end_object();
  std::string script = "{\nconst ";
  script += wire::shared::kOptionsName;
  script += " = ";
  script += options.str();
  script += ";\n";
  script += source;
  script += "\n}\n";
  return script;
}

std::string deliver_body(size_t count) {
  std::string body = "window.";
  body += wire::shared::kDeliverFunction;
  body += "([";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += 'd' + std::to_string(i);
  }
  body += "]);";
  return body;
}

}  // namespace tavelin::shell
