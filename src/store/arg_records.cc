// Readers of the store's argument records: the field table of each record
// goes to args::read_record, and the checked values are taken member by
// member in declaration order.
#include "store/arg_records.h"

namespace tavelin::store {
namespace {

// Typed access to a field that read_record has already checked; nullptr
// is a field that was not given (never a required one).
void take(const args::Json* v, std::string& out) { out = v->get_ref<const std::string&>(); }
void take(const args::Json* v, int64_t& out) { out = v->get<int64_t>(); }
void take(const args::Json* v, bool& out) { out = v->get<bool>(); }
template <class T>
void take(const args::Json* v, std::optional<T>& out) {
  if (!v) {
    out.reset();
    return;
  }
  take(v, out.emplace());
}

template <class Data>
Result<Data> read_data(const args::Json& v) {
  TRY_ASSIGN(args::FieldValues f, args::read_record(v, args::RecordSpec{Data::kName, Data::kFields}));
  Data out;
  size_t i = 0;
  Data::visit(out, [&](const tables::Column&, auto& member) { take(f[i++], member); });
  return out;
}

}  // namespace

Result<AddHistoryData> read_add_history_data(const args::Json& v) { return read_data<AddHistoryData>(v); }
Result<UpdateRequestData> read_update_request_data(const args::Json& v) { return read_data<UpdateRequestData>(v); }
Result<UpdateCollectionData> read_update_collection_data(const args::Json& v) {
  return read_data<UpdateCollectionData>(v);
}
Result<CreateErrorTemplateData> read_create_error_template_data(const args::Json& v) {
  return read_data<CreateErrorTemplateData>(v);
}
Result<UpdateErrorTemplateData> read_update_error_template_data(const args::Json& v) {
  return read_data<UpdateErrorTemplateData>(v);
}
Result<CreateResponseSchemaData> read_create_response_schema_data(const args::Json& v) {
  return read_data<CreateResponseSchemaData>(v);
}
Result<UpdateResponseSchemaData> read_update_response_schema_data(const args::Json& v) {
  return read_data<UpdateResponseSchemaData>(v);
}
Result<ReorderItem> read_reorder_item(const args::Json& v) { return read_data<ReorderItem>(v); }

}  // namespace tavelin::store
