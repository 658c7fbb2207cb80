// Table definitions. Foreign keys carry no ON DELETE action: rows are only
// ever soft-deleted, so a reference never dangles. `parent_id` of
// collections has no foreign key on purpose: it is stored as received.
#include "db/schema.h"

namespace tavelin::db::schema {

const char* const kTables = R"sql(
CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);

CREATE TABLE IF NOT EXISTS collections (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  name TEXT NOT NULL,
  parent_id TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX IF NOT EXISTS collections_workspace_id_idx ON collections(workspace_id);
CREATE INDEX IF NOT EXISTS collections_parent_id_idx ON collections(parent_id);

CREATE TABLE IF NOT EXISTS requests (
  id TEXT PRIMARY KEY,
  collection_id TEXT REFERENCES collections(id),
  workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  name TEXT NOT NULL,
  method TEXT NOT NULL DEFAULT 'GET',
  url TEXT NOT NULL DEFAULT '',
  headers TEXT NOT NULL DEFAULT '[]',
  params TEXT NOT NULL DEFAULT '[]',
  body TEXT NOT NULL DEFAULT '',
  body_type TEXT NOT NULL DEFAULT 'none',
  auth TEXT NOT NULL DEFAULT '{}',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX IF NOT EXISTS requests_collection_id_idx ON requests(collection_id);
CREATE INDEX IF NOT EXISTS requests_workspace_id_idx ON requests(workspace_id, sort_order, created_at);
CREATE INDEX IF NOT EXISTS requests_method_idx ON requests(method);

CREATE TABLE IF NOT EXISTS environments (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  name TEXT NOT NULL,
  variables TEXT NOT NULL DEFAULT '[]',
  is_active INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX IF NOT EXISTS environments_workspace_id_idx ON environments(workspace_id);

CREATE TABLE IF NOT EXISTS request_history (
  id TEXT PRIMARY KEY,
  request_id TEXT REFERENCES requests(id),
  workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  method TEXT NOT NULL,
  url TEXT NOT NULL,
  request_headers TEXT NOT NULL,
  request_body TEXT,
  response_status INTEGER NOT NULL,
  response_headers TEXT NOT NULL,
  response_body TEXT,
  response_size INTEGER NOT NULL,
  duration INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS request_history_request_id_idx ON request_history(request_id);
CREATE INDEX IF NOT EXISTS request_history_workspace_id_idx ON request_history(workspace_id, created_at);
CREATE INDEX IF NOT EXISTS request_history_created_at_idx ON request_history(created_at);

CREATE TABLE IF NOT EXISTS response_schemas (
  id TEXT PRIMARY KEY,
  request_id TEXT NOT NULL REFERENCES requests(id),
  workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  name TEXT NOT NULL,
  status_code INTEGER NOT NULL,
  schema TEXT NOT NULL DEFAULT '{}',
  example_body TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  is_error INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX IF NOT EXISTS response_schemas_request_id_idx ON response_schemas(request_id);
CREATE INDEX IF NOT EXISTS response_schemas_workspace_id_idx ON response_schemas(workspace_id);

CREATE TABLE IF NOT EXISTS error_templates (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  name TEXT NOT NULL,
  status_code INTEGER NOT NULL,
  schema TEXT NOT NULL DEFAULT '{}',
  example_body TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX IF NOT EXISTS error_templates_workspace_id_idx ON error_templates(workspace_id);
)sql";

const char* const kSyncMeta = R"sql(
CREATE TABLE IF NOT EXISTS sync_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

const char* const kSyncConflicts = R"sql(
CREATE TABLE IF NOT EXISTS sync_conflicts (
  id TEXT PRIMARY KEY,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  entity_name TEXT NOT NULL DEFAULT '',
  local_data TEXT NOT NULL,
  remote_data TEXT NOT NULL,
  local_timestamp INTEGER NOT NULL,
  remote_timestamp TEXT NOT NULL,
  resolved INTEGER NOT NULL DEFAULT 0,
  resolution TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sync_conflicts_resolved_idx ON sync_conflicts(resolved);
)sql";

// The sync bookkeeping's own rows. A change that leaves a record's
// updated_at alone (activation, a new place in its list) still has a time
// that must travel with it: sync_changes keeps it per row. Pulled operations
// whose parent row has not arrived wait in sync_held, found again by the id
// of the parent they wait for. sync_tombstones keeps the version of deletes
// that arrived for rows this copy never had, so that their children (and an
// older version of the row itself) are recognised as belonging to a
// deleted row. The pending rows of each table have an index of their
// own: a quiet cycle then finds none without reading every row.
const char* const kSyncRows = R"sql(
CREATE TABLE IF NOT EXISTS sync_changes (
  entity_table TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  changed_at INTEGER NOT NULL,
  PRIMARY KEY (entity_table, entity_id)
);
CREATE TABLE IF NOT EXISTS sync_held (
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  parent_id TEXT NOT NULL,
  operation TEXT NOT NULL,
  UNIQUE (entity_type, entity_id)
);
CREATE INDEX IF NOT EXISTS sync_held_parent_idx ON sync_held(parent_id);
CREATE INDEX IF NOT EXISTS workspaces_pending_idx ON workspaces(id) WHERE sync_status = 'pending';
CREATE INDEX IF NOT EXISTS collections_pending_idx ON collections(id) WHERE sync_status = 'pending';
CREATE INDEX IF NOT EXISTS requests_pending_idx ON requests(id) WHERE sync_status = 'pending';
CREATE INDEX IF NOT EXISTS environments_pending_idx ON environments(id) WHERE sync_status = 'pending';
CREATE INDEX IF NOT EXISTS response_schemas_pending_idx ON response_schemas(id) WHERE sync_status = 'pending';
CREATE INDEX IF NOT EXISTS error_templates_pending_idx ON error_templates(id) WHERE sync_status = 'pending';
CREATE TABLE IF NOT EXISTS sync_tombstones (
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  version TEXT NOT NULL,
  UNIQUE (entity_type, entity_id)
);
)sql";

}  // namespace tavelin::db::schema
