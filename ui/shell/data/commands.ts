// The names of the back end's commands, one union so that a misspelt name is
// a compile error. `callCommand` is the only typed path to the bridge.
import { invoke, invokeJsonText } from '../ipc'

export type StoreCommand =
  | 'list_workspaces'
  | 'create_workspace'
  | 'update_workspace'
  | 'delete_workspace'
  | 'list_collections'
  | 'create_collection'
  | 'update_collection'
  | 'delete_collection'
  | 'move_collection'
  | 'reorder_collections'
  | 'list_requests'
  | 'create_request'
  | 'get_request'
  | 'update_request'
  | 'delete_request'
  | 'duplicate_request'
  | 'reorder_requests'
  | 'list_environments'
  | 'create_environment'
  | 'update_environment'
  | 'delete_environment'
  | 'set_active_environment'
  | 'get_active_environment'
  | 'list_history'
  | 'add_history_entry'
  | 'list_history_heads'
  | 'get_history_body'
  | 'record_history_entry'
  | 'hold_history_body'
  | 'clear_history'
  | 'list_response_schemas'
  | 'create_response_schema'
  | 'update_response_schema'
  | 'delete_response_schema'
  | 'list_error_templates'
  | 'create_error_template'
  | 'update_error_template'
  | 'delete_error_template'
  | 'store_import'

export type TaskCommand =
  | 'execute_request'
  | 'execute_request_head'
  | 'postman_verify_key'
  | 'postman_list_workspaces'
  | 'postman_list_collections'
  | 'postman_list_environments'
  | 'postman_get_collection'
  | 'scan_postman_files'
  | 'read_file_contents'
  | 'extract_postman_app_data'
  | 'hold_postman_app_data'
  | 'get_api_url'
  | 'set_api_url'
  | 'get_auth_token'
  | 'set_auth_token'
  | 'clear_auth_token'
  | 'get_device_id'
  | 'get_sync_status'
  | 'get_sync_conflicts'
  | 'resolve_sync_conflict'
  | 'get_pending_operations'
  | 'mark_operations_synced'
  | 'apply_remote_sync'
  | 'get_push_batches'
  | 'mark_pushed_batch'
  | 'apply_pulled_answer'
  | 'get_pull_since'
  | 'stage_pulled_part'
  | 'begin_account_sync'
  | 'release_push_batches'
  | 'discard_pulled_answer'
  | 'stream_ai_chat'
  | 'get_ai_api_key'
  | 'set_ai_api_key'
  | 'ai_api_key_store_lasting'

export type CommandName = StoreCommand | TaskCommand

/** Sends one command; rejects with the back end's message as a plain string. */
export function callCommand<T>(cmd: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(cmd, args)
}

/** Sends one command whose arguments' JSON text is already written, as UTF-8 bytes. */
export function callCommandJsonText<T>(cmd: CommandName, text: ArrayBuffer | Uint8Array | Uint8Array[]): Promise<T> {
  return invokeJsonText<T>(cmd, text)
}
