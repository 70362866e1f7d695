// The JSON forms of the records the pages exchange with the core.

export interface Wedding {
  id: string;
  date: string;
  time: string | null;
  venue: string;
  hall: string | null;
  bride_name: string | null;
  groom_name: string | null;
  email_primary: string;
  phone_primary: string;
  email_secondary: string | null;
  phone_secondary: string | null;
  status: string;
  created_at: string;
  updated_at: string;
  file_count?: number | null;
  photo_count?: number | null;
  video_count?: number | null;
  total_size_bytes?: number | null;
}

export interface CreateWeddingInput {
  date: string;
  venue: string;
  email_primary: string;
  phone_primary: string;
  time?: string;
  hall?: string;
  bride_name?: string;
  groom_name?: string;
  folder_path?: string;
}

export interface WeddingFolder {
  id: string;
  wedding_id: string;
  path: string;
  label: string | null;
  last_scan: string | null;
  accessible: boolean;
}

export interface FileIndexEntry {
  id: string;
  wedding_id: string;
  full_path: string;
  filename: string;
  extension: string;
  size_bytes: number;
  file_type: string;
  indexed_at: string;
}

export interface MessageSession {
  id: string;
  channel: string;
  sender_id: string;
  wedding_id: string | null;
  state: string;
  attempt_count: number;
  created_at: string;
  updated_at: string;
  wedding_label: string | null;
}

export interface SessionMessage {
  id: string;
  session_id: string;
  direction: string;
  content: string;
  created_at: string;
}

export interface DashboardStats {
  pending_messages?: number;
  ready_weddings?: number;
  delivered_today?: number;
  delivered_today_labels?: string[];
  total_size_gb?: number;
  recent_sessions?: MessageSession[];
}

export interface TunnelStatus {
  running: boolean;
  ready: boolean;
  url?: string | null;
  error?: string | null;
  provider?: string | null;
  message: string;
}

export interface ScanResult {
  discovered: number;
  updated: number;
  skipped: number;
  folders_scanned: number;
  discovered_ids: string[];
}

export interface BulkScanResult {
  discovered: number;
  scanned: number;
  total_files: number;
  discovered_ids: string[];
}

export interface ContactFileResult {
  path: string;
  folder_label: string | null;
}

export interface InstallContext {
  needs_install: boolean;
  source: string;
  bundle_path: string;
}

/**
 * The whole settings record, 28 keys. Pages keep the record as the core sent it (with any
 * further key it carries) and send every key back.
 */
export interface AppSettings {
  smtp_host: string;
  smtp_port: number;
  smtp_user: string;
  smtp_password: string;
  smtp_from: string;
  imap_host: string;
  imap_port: number;
  imap_user: string;
  imap_password: string;
  ai_provider: string;
  gemini_api_key: string;
  groq_api_key: string;
  openai_api_key: string;
  openai_model: string;
  photographer_name: string;
  photographer_email: string;
  profile_image_path: string;
  relay_url: string;
  relay_api_key: string;
  whatsapp_phone_id: string;
  whatsapp_token: string;
  public_download_url: string;
  ngrok_authtoken: string;
  dark_mode: boolean;
  workspace_preset: string;
  tunnel_provider: string;
  cloudflared_token: string;
  cloudflared_url: string;
  [key: string]: unknown;
}

export interface TunnelTools {
  cloudflaredInstalled: boolean;
  ngrokInstalled: boolean;
  boreInstalled: boolean;
}

export interface SaveSettingsResult {
  workspace_reset: boolean;
  tunnel_restarted: boolean;
}

export interface WhatsAppStatus {
  configured: boolean;
  connected: boolean;
  phone_id: string;
  message: string;
}

export interface WatchedRoot {
  id: string;
  path: string;
  added_at: string;
}

export interface RemoveWatchedRootResult {
  removed_projects: number;
  removed_folders: number;
}

export interface DiskStatus {
  id: string | null;
  path: string;
  accessible: boolean;
  label: string | null;
  wedding_id: string | null;
  disk_type: string;
  total_bytes: number | null;
  available_bytes: number | null;
}

export interface Delivery {
  id: string;
  wedding_id: string;
  status: string;
  channel: string;
  created_at: string;
  file_count: number | null;
  zip_size: number | null;
  link_url: string | null;
  [key: string]: unknown;
}

export interface DeliveryPreview {
  couple_label: string;
  venue: string;
  email_primary: string;
  phone_primary: string;
  files: FileIndexEntry[];
}

export interface TestDeliveryResult {
  delivery: Delivery;
  email_sent: boolean;
  email_error: string | null;
}

export interface AuditEntry {
  id: string;
  actor: string;
  action: string;
  wedding_id: string | null;
  resource_id: string | null;
  details: string;
  created_at: string;
  wedding_label: string | null;
}

export interface ActivityEntry {
  id: string;
  wedding_id: string | null;
  delivery_id: string | null;
  event_type: string;
  message: string;
  created_at: string;
  wedding_label: string | null;
}

export interface AssistantThread {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  messageCount: number;
}

export interface AssistantMessage {
  role: string;
  content: string;
}

export interface OpenReportResult {
  opened: boolean;
  message?: string | null;
}

export interface ReportExportResult {
  path: string;
  rowCount: number;
}

export interface UpdateCheckResult {
  current_version: string;
  latest_version: string;
  notes: string;
  download_url: string;
  available: boolean;
}

export interface BackupResult {
  path: string;
  size_bytes: number;
}

export interface RestoreResult {
  needs_restart: boolean;
  message: string;
}

export type FolderScanResult = Record<string, unknown>;
export type InboundMessageResult = Record<string, unknown>;
