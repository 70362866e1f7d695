// The command table: every page reaches the core only through `api`. Each method sends its
// arguments under the listed keys in one object; an argument left out is left out of the
// object. Six methods carry a time-out; the others wait as long as the core takes.
import { invokeCommand } from './bridge';
import type * as T from './types';

export function withTimeout<R>(
  pending: Promise<R>,
  ms = 8000,
  message = 'İşlem zaman aşımına uğradı',
): Promise<R> {
  return new Promise<R>((resolve, reject) => {
    setTimeout(() => reject(new Error(message)), ms);
    pending.then(resolve, reject);
  });
}

/** Packs positional arguments under their keys, leaving out the ones not given. */
export function packArgs(keys: readonly string[], values: readonly unknown[]) {
  const args: Record<string, unknown> = {};
  keys.forEach((key, i) => {
    if (values[i] !== undefined) args[key] = values[i];
  });
  return args;
}

type Fn = (...args: never[]) => Promise<unknown>;
const cmd =
  <F extends Fn>(name: string, ...keys: string[]) =>
  ((...values: unknown[]) => invokeCommand(name, packArgs(keys, values))) as unknown as F;
const timed =
  <F extends Fn>(ms: number, message: string, name: string) =>
  (() => withTimeout(invokeCommand(name), ms, message)) as unknown as F;

type P<R> = Promise<R>;
type Id = string;

export const api = {
  // Projects
  listWeddings: cmd<(statusFilter?: string) => P<T.Wedding[]>>('list_weddings', 'statusFilter'),
  getWedding: cmd<(id: Id) => P<T.Wedding>>('get_wedding', 'id'),
  createWedding: cmd<(input: T.CreateWeddingInput) => P<T.Wedding>>('create_wedding', 'input'),
  updateWedding: cmd<(wedding: T.Wedding) => P<T.Wedding>>('update_wedding', 'wedding'),
  deleteWedding: cmd<(id: Id) => P<null>>('delete_wedding', 'id'),
  listWeddingsMissingContact: cmd<() => P<T.Wedding[]>>('list_weddings_missing_contact'),
  writeContactJson: cmd<(weddingId: Id) => P<T.ContactFileResult>>('write_contact_json', 'weddingId'),

  // Folders and files
  addWeddingFolder: cmd<(weddingId: Id, path: string, label?: string) => P<T.WeddingFolder>>(
    'add_wedding_folder', 'weddingId', 'path', 'label'),
  getWeddingFolders: cmd<(weddingId: Id) => P<T.WeddingFolder[]>>('get_wedding_folders', 'weddingId'),
  scanWeddingFolder: cmd<(weddingId: Id) => P<T.FolderScanResult>>('scan_wedding_folder', 'weddingId'),
  getFileIndex: cmd<(weddingId: Id) => P<T.FileIndexEntry[]>>('get_file_index', 'weddingId'),
  deleteFileIndexEntry: cmd<(fileId: Id) => P<null>>('delete_file_index_entry', 'fileId'),
  restoreFileIndexEntry: cmd<(file: T.FileIndexEntry) => P<null>>('restore_file_index_entry', 'file'),
  bulkScanWeddings: cmd<() => P<T.BulkScanResult>>('bulk_scan_weddings'),
  scanAllFolders: cmd<() => P<T.FolderScanResult[]>>('scan_all_folders'),
  discoverWeddingsFromFolders: cmd<() => P<T.ScanResult>>('discover_weddings_from_folders'),
  purgeDetachedProjects: cmd<() => P<number>>('purge_detached_projects'),

  // Watched roots and disks
  listWatchedRoots: cmd<() => P<T.WatchedRoot[]>>('list_watched_roots'),
  addWatchedRoot: cmd<(path: string) => P<T.WatchedRoot>>('add_watched_root', 'path'),
  removeWatchedRoot: cmd<(id: Id) => P<T.RemoveWatchedRootResult>>('remove_watched_root', 'id'),
  getDiskStatus: cmd<() => P<T.DiskStatus[]>>('get_disk_status'),

  // Messages
  listSessions: cmd<() => P<T.MessageSession[]>>('list_sessions'),
  getSessionMessages: cmd<(sessionId: Id) => P<T.SessionMessage[]>>('get_session_messages', 'sessionId'),
  updateMessage: cmd<(messageId: Id, content: string) => P<null>>('update_message', 'messageId', 'content'),
  deleteMessage: cmd<(messageId: Id) => P<null>>('delete_message', 'messageId'),
  deleteSession: cmd<(sessionId: Id) => P<null>>('delete_session', 'sessionId'),
  sendSessionMessage: cmd<(sessionId: Id, content: string) => P<null>>(
    'send_session_message', 'sessionId', 'content'),
  processInboundMessage: cmd<(channel: string, senderId: string, content: string) => P<T.InboundMessageResult>>(
    'process_inbound_message', 'channel', 'senderId', 'content'),

  // Dashboard and logs
  getDashboardStats: cmd<() => P<T.DashboardStats>>('get_dashboard_stats'),
  listActivity: cmd<(limit?: number) => P<T.ActivityEntry[]>>('list_activity', 'limit'),
  listAudit: cmd<(limit?: number) => P<T.AuditEntry[]>>('list_audit', 'limit'),

  // Assistant
  studioAssistantChat: cmd<(message: string, threadId?: Id) => P<string>>(
    'studio_assistant_chat', 'message', 'threadId'),
  getStudioAssistantHistory: cmd<(threadId: Id) => P<T.AssistantMessage[]>>(
    'get_studio_assistant_history', 'threadId'),
  listAssistantThreads: cmd<() => P<T.AssistantThread[]>>('list_assistant_threads_cmd'),
  createAssistantThread: cmd<(title?: string) => P<T.AssistantThread>>('create_assistant_thread_cmd', 'title'),
  deleteAssistantThread: cmd<(threadId: Id) => P<null>>('delete_assistant_thread_cmd', 'threadId'),
  clearAllAssistantThreads: cmd<() => P<null>>('clear_all_assistant_threads_cmd'),
  activateAssistantThread: cmd<(threadId: Id) => P<null>>('activate_assistant_thread_cmd', 'threadId'),
  getActiveAssistantThreadId: cmd<() => P<string | null>>('get_active_assistant_thread_id_cmd'),
  openAssistantPdf: cmd<(path: string) => P<T.OpenReportResult>>('open_assistant_pdf_cmd', 'path'),
  openAssistantExport: cmd<(path: string) => P<T.OpenReportResult>>('open_assistant_export_cmd', 'path'),

  // Settings and start
  saveSettings: cmd<(settings: T.AppSettings) => P<T.SaveSettingsResult>>('save_settings', 'settings'),
  setProfileImage: cmd<(sourcePath: string) => P<string>>('set_profile_image', 'sourcePath'),
  getSettings: timed<() => P<T.AppSettings>>(10_000, 'Ayarlar yüklenemedi (zaman aşımı)', 'get_settings'),
  testSmtp: cmd<() => P<string>>('test_smtp'),
  testImap: cmd<() => P<string>>('test_imap'),
  testAi: timed<() => P<string>>(30_000, 'AI testi zaman aşımına uğradı', 'test_ai'),
  isOnboardingComplete: timed<() => P<boolean>>(
    10_000, 'Uygulama başlatılamadı (zaman aşımı)', 'is_onboarding_complete'),
  completeOnboarding: cmd<() => P<null>>('complete_onboarding'),
  resetOnboarding: cmd<() => P<null>>('reset_onboarding'),
  getInstallContext: cmd<() => P<T.InstallContext>>('get_install_context'),
  installToApplications: cmd<() => P<null>>('install_to_applications'),
  clearProfileImage: cmd<() => P<null>>('clear_profile_image'),
  getAppVersion: cmd<() => P<string>>('get_app_version'),

  // Deliveries
  createDelivery: ((weddingId: Id, sessionId: Id | undefined, channel = 'email', fileIds: Id[] = []) =>
    invokeCommand('create_delivery', packArgs(['weddingId', 'sessionId', 'channel', 'fileIds'],
      [weddingId, sessionId, channel, fileIds]))) as (
    weddingId: Id, sessionId: Id | undefined, channel: string | undefined, fileIds: Id[]) => P<T.Delivery>,
  getDeliveryPreview: cmd<(weddingId: Id) => P<T.DeliveryPreview>>('get_delivery_preview', 'weddingId'),
  sendTestDelivery: cmd<(weddingId: Id, fileIds: Id[]) => P<T.TestDeliveryResult>>(
    'send_test_delivery', 'weddingId', 'fileIds'),
  resendDeliveryEmail: cmd<(deliveryId: Id) => P<null>>('resend_delivery_email', 'deliveryId'),
  refreshDeliveryLink: cmd<(deliveryId: Id) => P<T.Delivery>>('refresh_delivery_link_cmd', 'deliveryId'),
  // 30 s rather than 8: renewing every link may legitimately take the core longer than 10 s.
  refreshAllDeliveryLinks: timed<() => P<number>>(
    30_000, 'Teslimat linkleri yenilenemedi (zaman aşımı)', 'refresh_all_delivery_links_cmd'),
  listDeliveries: cmd<(weddingId?: Id) => P<T.Delivery[]>>('list_deliveries', 'weddingId'),
  getGalleryLink: cmd<(weddingId: Id) => P<string>>('get_gallery_link', 'weddingId'),

  // Updates
  checkAppUpdate: timed<() => P<T.UpdateCheckResult>>(
    12_000, 'Güncelleme kontrolü zaman aşımına uğradı', 'check_app_update_cmd'),
  installAppUpdate: ((downloadUrl?: string | null) =>
    withTimeout(invokeCommand('install_app_update_cmd', { downloadUrl: downloadUrl ?? null }),
      180_000, 'Güncelleme indirme zaman aşımına uğradı')) as (downloadUrl?: string | null) => P<string>,

  // WhatsApp
  getWhatsappStatus: cmd<() => P<T.WhatsAppStatus>>('get_whatsapp_status'),
  testWhatsappRelay: cmd<() => P<string>>('test_whatsapp_relay'),
  configureWhatsapp: cmd<(phoneId: string, token: string, relayUrl: string, relayApiKey: string) => P<T.WhatsAppStatus>>(
    'configure_whatsapp', 'phoneId', 'token', 'relayUrl', 'relayApiKey'),

  // Tunnel
  startTunnel: cmd<() => P<T.TunnelStatus>>('start_tunnel'),
  stopTunnel: cmd<() => P<T.TunnelStatus>>('stop_tunnel'),
  getTunnelStatus: cmd<() => P<T.TunnelStatus>>('get_tunnel_status'),
  getTunnelTools: cmd<() => P<Record<string, boolean>>>('get_tunnel_tools'),

  // Backup and reports
  exportBackup: cmd<(destPath: string) => P<T.BackupResult>>('export_backup_cmd', 'destPath'),
  restoreBackup: cmd<(srcPath: string) => P<T.RestoreResult>>('restore_backup_cmd', 'srcPath'),
  exportReportExcel: cmd<(reportType: string, destPath: string) => P<T.ReportExportResult>>(
    'export_report_excel', 'reportType', 'destPath'),
  exportReportPdf: cmd<(reportType: string, destPath: string) => P<T.ReportExportResult>>(
    'export_report_pdf', 'reportType', 'destPath'),
};

export type Api = typeof api;
