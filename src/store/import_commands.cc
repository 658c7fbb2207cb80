// The batch import. Sort orders are taken once per table and counted up in
// memory, which is what a create per row would read back each time.
#include "store/import_commands.h"

#include <limits>

#include "base/ids.h"
#include "base/json_writer.h"
#include "store/records.h"
#include "store/store_support.h"

namespace tavelin::store {
namespace {

// Each query gives the next order for live rows of a workspace: their largest sort_order plus one,
// or 0 when there are none.
constexpr const char* kNextCollectionOrder =
    "SELECT COALESCE(MAX(sort_order), -1) FROM collections WHERE workspace_id = ?1 AND deleted_at IS NULL";
constexpr const char* kNextRequestOrder =
    "SELECT COALESCE(MAX(sort_order), -1) FROM requests WHERE workspace_id = ?1 AND deleted_at IS NULL";

// The order after `n`, held at the largest value as next_sort_order is.
int64_t after(int64_t n) { return n == std::numeric_limits<int64_t>::max() ? n : n + 1; }

// Reads a required text field; a missing key and a non-string value both fail with the field's
// name in the message.
Result<std::string> text_member(const args::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return err(std::string("missing field `") + key + "`");
  auto text = args::as_string(*it);
  if (!text.ok()) return err(std::string("field `") + key + "`: " + text.error());
  return text;
}

// Every request field is required text; reading stops at the first one missing or of the wrong
// type.
Result<ImportRequest> read_request(const args::Json& v) {
  if (!v.is_object()) return err(args::type_error(v, "struct ImportedRequest"));
  ImportRequest r;
  TRY_ASSIGN(r.name, text_member(v, "name"));
  TRY_ASSIGN(r.method, text_member(v, "method"));
  TRY_ASSIGN(r.url, text_member(v, "url"));
  TRY_ASSIGN(r.headers, text_member(v, "headers"));
  TRY_ASSIGN(r.params, text_member(v, "params"));
  TRY_ASSIGN(r.body, text_member(v, "body"));
  TRY_ASSIGN(r.body_type, text_member(v, "bodyType"));
  TRY_ASSIGN(r.auth, text_member(v, "auth"));
  return r;
}

// requests must be present; subCollections may be absent or null, which leaves no children.
// Children are read by this same function, to any depth.
Result<ImportCollection> read_collection(const args::Json& v) {
  if (!v.is_object()) return err(args::type_error(v, "struct ImportedCollection"));
  ImportCollection c;
  TRY_ASSIGN(c.name, text_member(v, "name"));
  auto requests = v.find("requests");
  if (requests == v.end()) return err("missing field `requests`");
  TRY_ASSIGN(c.requests, args::decode_list<ImportRequest>(*requests, read_request));
  auto subs = v.find("subCollections");
  if (subs != v.end() && !subs->is_null()) {
    TRY_ASSIGN(c.sub_collections, args::decode_list<ImportCollection>(*subs, read_collection));
  }
  return c;
}

// Reuses the two prepared inserts for every row, carries the next collection and request orders,
// and keeps the new ids in insert order.
struct Writer {
  db::Statement& insert_collection;
  db::Statement& insert_request;
  const std::string& workspace_id;
  int64_t now;
  int64_t collection_order;
  int64_t request_order;
  std::vector<std::string> collection_ids, request_ids;

  // Depth first: each collection is inserted before its requests and then its children, so a
  // parent row exists before any row names it. The orders run across the whole import, not per
  // parent: starting at 0, A with child A1 and then B get A=0, A1=1, B=2.
  Status tree(const std::vector<ImportCollection>& list, const std::optional<std::string>& parent) {
    for (const ImportCollection& imported : list) {
      Collection c;
      c.id = new_uuid_v4();
      c.workspace_id = workspace_id;
      c.name = imported.name;
      c.parent_id = parent;
      c.sort_order = collection_order;
      // after() holds the counter at the largest int64 instead of letting it overflow.
      collection_order = after(collection_order);
      c.created_at = c.updated_at = now;
      TRY(insert_record(insert_collection, c));
      collection_ids.push_back(c.id);
      for (const ImportRequest& ir : imported.requests) {
        SavedRequest r;
        r.id = new_uuid_v4();
        r.collection_id = c.id;
        r.workspace_id = workspace_id;
        r.name = ir.name;
        r.method = ir.method;
        r.url = ir.url;
        r.headers = ir.headers;
        r.params = ir.params;
        r.body = ir.body;
        r.body_type = ir.body_type;
        r.auth = ir.auth;
        r.sort_order = request_order;
        request_order = after(request_order);
        r.created_at = r.updated_at = now;
        TRY(insert_record(insert_request, r));
        request_ids.push_back(r.id);
      }
      // Children take this collection's id as their parent.
      TRY(tree(imported.sub_collections, c.id));
    }
    return Status::Ok();
  }
};

// The ids as one text, joined by commas: the window reads a single string
// in a moment, where a list of three hundred thousand strings held it for
// a quarter of a second in one task.
void write_ids(JsonWriter& w, std::string_view key, const std::vector<std::string>& ids) {
  std::string joined;
  // The reserve assumes every id is as long as the first, plus one comma each.
  joined.reserve(ids.empty() ? 0 : ids.size() * (ids.front().size() + 1));
  for (const std::string& id : ids) {
    // Commas go only between ids; an empty list writes an empty string.
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  w.key(key);
  w.string(joined);
}

}  // namespace

Result<std::vector<ImportCollection>> read_import_collections(const args::Json& v) {
  return args::decode_list<ImportCollection>(v, read_collection);
}

Result<std::optional<ImportEnvironment>> read_import_environment(const args::Json& v) {
  // null means no environment; anything else that is not an object fails.
  if (v.is_null()) return std::optional<ImportEnvironment>();
  if (!v.is_object()) return err(args::type_error(v, "struct ImportedEnvironment"));
  ImportEnvironment e;
  TRY_ASSIGN(e.name, text_member(v, "name"));
  TRY_ASSIGN(e.variables, text_member(v, "variables"));
  return std::optional<ImportEnvironment>(std::move(e));
}

// Accepts an array, a single object or null (which gives an empty list); inside an array a null
// element is an error, not skipped.
Result<std::vector<ImportEnvironment>> read_import_environments(const args::Json& v) {
  if (v.is_array()) {
    return args::decode_list<ImportEnvironment>(v, [](const args::Json& e) -> Result<ImportEnvironment> {
      TRY_ASSIGN(auto one, read_import_environment(e));
      if (!one) return err(args::type_error(e, "struct ImportedEnvironment"));
      return std::move(*one);
    });
  }
  TRY_ASSIGN(auto one, read_import_environment(v));
  std::vector<ImportEnvironment> list;
  if (one) list.push_back(std::move(*one));
  return list;
}

// Wraps the optional environment in a list of zero or one and forwards, with new_workspace left at
// its default.
Result<Json> store_import(db::Database& db, const std::string& workspace_id,
                          const std::vector<ImportCollection>& collections,
                          const std::optional<ImportEnvironment>& environment) {
  std::vector<ImportEnvironment> list;
  if (environment) list.push_back(*environment);
  return store_import(db, workspace_id, collections, list);
}

Result<Json> store_import(db::Database& db, const std::string& target_workspace,
                          const std::vector<ImportCollection>& collections,
                          const std::vector<ImportEnvironment>& environments,
                          const std::optional<std::string>& new_workspace) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  sqlite3* conn = lock.conn();
  // Every insert below runs inside this immediate transaction, committed only after all rows are
  // written.
  TRY_ASSIGN(db::Transaction tx, db::Transaction::begin_immediate(conn));
  std::string workspace_id = target_workspace;
  // When a name is given, a new workspace is created inside the transaction and becomes the target
  // in place of target_workspace.
  if (new_workspace) {
    Workspace w;
    w.id = new_uuid_v4();
    w.name = *new_workspace;
    w.created_at = w.updated_at = now;
    TRY(insert_record(conn, w));
    workspace_id = w.id;
  }
  // The orders are read once, after any new workspace exists, so a new workspace starts both at 0.
  const int64_t first_collection_order = next_sort_order(conn, kNextCollectionOrder, workspace_id);
  const int64_t first_request_order = next_sort_order(conn, kNextRequestOrder, workspace_id);
  TRY_ASSIGN(db::Statement insert_collection, prepare_insert<Collection>(conn));
  TRY_ASSIGN(db::Statement insert_request, prepare_insert<SavedRequest>(conn));
  Writer writer{insert_collection, insert_request, workspace_id, now, first_collection_order, first_request_order,
                {}, {}};
  TRY(writer.tree(collections, std::nullopt));
  std::vector<std::string> environment_ids;
  // The environment insert is prepared only when there is something to insert.
  if (!environments.empty()) {
    TRY_ASSIGN(db::Statement insert_environment, prepare_insert<Environment>(conn));
    for (const ImportEnvironment& imported : environments) {
      Environment e;
      e.id = new_uuid_v4();
      e.workspace_id = workspace_id;
      e.name = imported.name;
      e.variables = imported.variables;
      // Only the name, the variables, the ids and the times are set here.
      e.created_at = e.updated_at = now;
      TRY(insert_record(insert_environment, e));
      environment_ids.push_back(e.id);
    }
  }
  TRY(tx.commit());
  std::optional<std::string> environment_id;
  // environmentId is the first imported environment's id, or null when none was imported.
  if (!environment_ids.empty()) environment_id = environment_ids.front();

  JsonWriter w;
  w.begin_object();
  write_ids(w, "collectionIds", writer.collection_ids);
  write_ids(w, "requestIds", writer.request_ids);
  w.field("environmentId", environment_id);
  // What the window needs to hold the new rows as a listing would answer
  // them, without listing: every row was stamped with the same time, and
  // the orders count up from these (held at the largest value).
  w.field("storedAt", now);
  // For example, a workspace whose largest live collection order is 4 answers 5, and the imported
  // collections hold 5, 6, ... in tree order.
  w.field("firstCollectionOrder", first_collection_order);
  w.field("firstRequestOrder", first_request_order);
  write_ids(w, "environmentIds", environment_ids);
  // This is the new workspace's id when one was created, otherwise the target passed in.
  w.field("workspaceId", workspace_id);
  w.end_object();
  return std::move(w).take();
}

}  // namespace tavelin::store
