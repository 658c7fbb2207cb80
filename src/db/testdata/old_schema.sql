-- A store file from before any column migration: the seven tables without
-- the columns added later, a few rows in each, and no sync tables.
CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE TABLE collections (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  name TEXT NOT NULL, parent_id TEXT, sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE INDEX collections_workspace_id_idx ON collections(workspace_id);
CREATE TABLE requests (id TEXT PRIMARY KEY, collection_id TEXT REFERENCES collections(id),
  workspace_id TEXT NOT NULL REFERENCES workspaces(id), name TEXT NOT NULL,
  method TEXT NOT NULL DEFAULT 'GET', url TEXT NOT NULL DEFAULT '', headers TEXT NOT NULL DEFAULT '[]',
  params TEXT NOT NULL DEFAULT '[]', body TEXT NOT NULL DEFAULT '', body_type TEXT NOT NULL DEFAULT 'none',
  auth TEXT NOT NULL DEFAULT '{}', sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE TABLE environments (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  name TEXT NOT NULL, variables TEXT NOT NULL DEFAULT '[]', is_active INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE TABLE request_history (id TEXT PRIMARY KEY, request_id TEXT REFERENCES requests(id),
  workspace_id TEXT NOT NULL REFERENCES workspaces(id), method TEXT NOT NULL, url TEXT NOT NULL,
  request_headers TEXT NOT NULL, request_body TEXT, response_status INTEGER NOT NULL,
  response_headers TEXT NOT NULL, response_body TEXT, response_size INTEGER NOT NULL,
  duration INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE response_schemas (id TEXT PRIMARY KEY, request_id TEXT NOT NULL REFERENCES requests(id),
  workspace_id TEXT NOT NULL REFERENCES workspaces(id), name TEXT NOT NULL, status_code INTEGER NOT NULL,
  schema TEXT NOT NULL DEFAULT '{}', example_body TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',
  is_error INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);
CREATE TABLE error_templates (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  name TEXT NOT NULL, status_code INTEGER NOT NULL, schema TEXT NOT NULL DEFAULT '{}',
  example_body TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',
  sort_order INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
  deleted_at INTEGER);

INSERT INTO workspaces VALUES ('w1', 'Old Workspace', 'kept', 1000, 2000, NULL);
INSERT INTO collections VALUES ('c1', 'w1', 'Old Folder', NULL, 0, 1000, 1000, NULL);
INSERT INTO requests (id, collection_id, workspace_id, name, method, url, sort_order, created_at, updated_at)
  VALUES ('r1', 'c1', 'w1', 'Old Request', 'POST', 'https://example.test/a', 0, 1000, 1000);
INSERT INTO environments (id, workspace_id, name, variables, is_active, created_at, updated_at)
  VALUES ('e1', 'w1', 'Old Env', '[{"key":"a","value":"1","enabled":true}]', 1, 1000, 1000);
INSERT INTO request_history VALUES ('h1', 'r1', 'w1', 'POST', 'https://example.test/a', '{}', NULL, 200,
  '{}', 'ok', 2, 15, 3000);
INSERT INTO response_schemas (id, request_id, workspace_id, name, status_code, created_at, updated_at)
  VALUES ('s1', 'r1', 'w1', 'OK', 200, 1000, 1000);
INSERT INTO error_templates (id, workspace_id, name, status_code, created_at, updated_at)
  VALUES ('t1', 'w1', 'Not found', 404, 1000, 1000);
