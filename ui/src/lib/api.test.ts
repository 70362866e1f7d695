import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { cmd: string; args: Record<string, unknown> }[] = [];
let answer: () => Promise<unknown> = () => Promise.resolve(null);
vi.mock('./bridge', () => ({
  invokeCommand: (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    return answer();
  },
}));

const { api, packArgs, withTimeout } = await import('./api');
type Method = (...args: unknown[]) => Promise<unknown>;
const method = (name: string) => (api as unknown as Record<string, Method>)[name];

beforeEach(() => {
  calls.length = 0;
  answer = () => Promise.resolve(null);
});

// Every method: its command, the arguments it is called with, and the object the core sees.
const TABLE: [string, string, unknown[], Record<string, unknown>][] = [
  ['listWeddings', 'list_weddings', [], {}],
  ['getWedding', 'get_wedding', ['w1'], { id: 'w1' }],
  ['createWedding', 'create_wedding', [{ date: 'd' }], { input: { date: 'd' } }],
  ['updateWedding', 'update_wedding', [{ id: 'w1' }], { wedding: { id: 'w1' } }],
  ['deleteWedding', 'delete_wedding', ['w1'], { id: 'w1' }],
  ['listWeddingsMissingContact', 'list_weddings_missing_contact', [], {}],
  ['writeContactJson', 'write_contact_json', ['w1'], { weddingId: 'w1' }],
  ['addWeddingFolder', 'add_wedding_folder', ['w1', '/p'], { weddingId: 'w1', path: '/p' }],
  ['getWeddingFolders', 'get_wedding_folders', ['w1'], { weddingId: 'w1' }],
  ['scanWeddingFolder', 'scan_wedding_folder', ['w1'], { weddingId: 'w1' }],
  ['getFileIndex', 'get_file_index', ['w1'], { weddingId: 'w1' }],
  ['deleteFileIndexEntry', 'delete_file_index_entry', ['f1'], { fileId: 'f1' }],
  ['restoreFileIndexEntry', 'restore_file_index_entry', [{ id: 'f1' }], { file: { id: 'f1' } }],
  ['bulkScanWeddings', 'bulk_scan_weddings', [], {}],
  ['scanAllFolders', 'scan_all_folders', [], {}],
  ['discoverWeddingsFromFolders', 'discover_weddings_from_folders', [], {}],
  ['purgeDetachedProjects', 'purge_detached_projects', [], {}],
  ['listWatchedRoots', 'list_watched_roots', [], {}],
  ['addWatchedRoot', 'add_watched_root', ['/r'], { path: '/r' }],
  ['removeWatchedRoot', 'remove_watched_root', ['r1'], { id: 'r1' }],
  ['getDiskStatus', 'get_disk_status', [], {}],
  ['listSessions', 'list_sessions', [], {}],
  ['getSessionMessages', 'get_session_messages', ['s1'], { sessionId: 's1' }],
  ['updateMessage', 'update_message', ['m1', 'x'], { messageId: 'm1', content: 'x' }],
  ['deleteMessage', 'delete_message', ['m1'], { messageId: 'm1' }],
  ['deleteSession', 'delete_session', ['s1'], { sessionId: 's1' }],
  ['sendSessionMessage', 'send_session_message', ['s1', 'x'], { sessionId: 's1', content: 'x' }],
  ['processInboundMessage', 'process_inbound_message', ['email', 'a@b', 'x'], { channel: 'email', senderId: 'a@b', content: 'x' }],
  ['getDashboardStats', 'get_dashboard_stats', [], {}],
  ['listActivity', 'list_activity', [], {}],
  ['listAudit', 'list_audit', [50], { limit: 50 }],
  ['studioAssistantChat', 'studio_assistant_chat', ['q'], { message: 'q' }],
  ['getStudioAssistantHistory', 'get_studio_assistant_history', ['t1'], { threadId: 't1' }],
  ['listAssistantThreads', 'list_assistant_threads_cmd', [], {}],
  ['createAssistantThread', 'create_assistant_thread_cmd', [], {}],
  ['deleteAssistantThread', 'delete_assistant_thread_cmd', ['t1'], { threadId: 't1' }],
  ['clearAllAssistantThreads', 'clear_all_assistant_threads_cmd', [], {}],
  ['activateAssistantThread', 'activate_assistant_thread_cmd', ['t1'], { threadId: 't1' }],
  ['getActiveAssistantThreadId', 'get_active_assistant_thread_id_cmd', [], {}],
  ['openAssistantPdf', 'open_assistant_pdf_cmd', ['/a.pdf'], { path: '/a.pdf' }],
  ['openAssistantExport', 'open_assistant_export_cmd', ['/a.xlsx'], { path: '/a.xlsx' }],
  ['saveSettings', 'save_settings', [{ dark_mode: true }], { settings: { dark_mode: true } }],
  ['setProfileImage', 'set_profile_image', ['/p.png'], { sourcePath: '/p.png' }],
  ['getSettings', 'get_settings', [], {}],
  ['testSmtp', 'test_smtp', [], {}],
  ['testImap', 'test_imap', [], {}],
  ['testAi', 'test_ai', [], {}],
  ['isOnboardingComplete', 'is_onboarding_complete', [], {}],
  ['completeOnboarding', 'complete_onboarding', [], {}],
  ['resetOnboarding', 'reset_onboarding', [], {}],
  ['getInstallContext', 'get_install_context', [], {}],
  ['installToApplications', 'install_to_applications', [], {}],
  ['clearProfileImage', 'clear_profile_image', [], {}],
  ['getAppVersion', 'get_app_version', [], {}],
  ['createDelivery', 'create_delivery', ['w1', undefined, undefined, ['f1']], { weddingId: 'w1', channel: 'email', fileIds: ['f1'] }],
  ['getDeliveryPreview', 'get_delivery_preview', ['w1'], { weddingId: 'w1' }],
  ['sendTestDelivery', 'send_test_delivery', ['w1', ['f1']], { weddingId: 'w1', fileIds: ['f1'] }],
  ['resendDeliveryEmail', 'resend_delivery_email', ['d1'], { deliveryId: 'd1' }],
  ['refreshDeliveryLink', 'refresh_delivery_link_cmd', ['d1'], { deliveryId: 'd1' }],
  ['refreshAllDeliveryLinks', 'refresh_all_delivery_links_cmd', [], {}],
  ['listDeliveries', 'list_deliveries', [], {}],
  ['getGalleryLink', 'get_gallery_link', ['w1'], { weddingId: 'w1' }],
  ['checkAppUpdate', 'check_app_update_cmd', [], {}],
  ['installAppUpdate', 'install_app_update_cmd', [], { downloadUrl: null }],
  ['getWhatsappStatus', 'get_whatsapp_status', [], {}],
  ['testWhatsappRelay', 'test_whatsapp_relay', [], {}],
  ['configureWhatsapp', 'configure_whatsapp', ['p', 't', 'u', 'k'], { phoneId: 'p', token: 't', relayUrl: 'u', relayApiKey: 'k' }],
  ['startTunnel', 'start_tunnel', [], {}],
  ['stopTunnel', 'stop_tunnel', [], {}],
  ['getTunnelStatus', 'get_tunnel_status', [], {}],
  ['getTunnelTools', 'get_tunnel_tools', [], {}],
  ['exportBackup', 'export_backup_cmd', ['/b.zip'], { destPath: '/b.zip' }],
  ['restoreBackup', 'restore_backup_cmd', ['/b.zip'], { srcPath: '/b.zip' }],
  ['exportReportExcel', 'export_report_excel', ['audit', '/r.xlsx'], { reportType: 'audit', destPath: '/r.xlsx' }],
  ['exportReportPdf', 'export_report_pdf', ['weddings', '/r.pdf'], { reportType: 'weddings', destPath: '/r.pdf' }],
];

describe('api', () => {
  it('has exactly the 75 methods of the table', () => {
    expect(TABLE).toHaveLength(75);
    expect(Object.keys(api).sort()).toEqual(TABLE.map((row) => row[0]).sort());
  });

  it.each(TABLE)('%s calls %s', async (name, cmd, args, sent) => {
    await method(name)(...args);
    expect(calls).toEqual([{ cmd, args: sent }]);
  });

  it.each([
    ['listWeddings', ['ready'], { statusFilter: 'ready' }],
    ['addWeddingFolder', ['w1', '/p', 'Ana'], { weddingId: 'w1', path: '/p', label: 'Ana' }],
    ['listActivity', [10], { limit: 10 }],
    ['studioAssistantChat', ['q', 't1'], { message: 'q', threadId: 't1' }],
    ['createAssistantThread', ['Yeni'], { title: 'Yeni' }],
    ['listDeliveries', ['w1'], { weddingId: 'w1' }],
    ['createDelivery', ['w1', 's1', 'whatsapp', []], { weddingId: 'w1', sessionId: 's1', channel: 'whatsapp', fileIds: [] }],
    ['installAppUpdate', ['https://x/setup'], { downloadUrl: 'https://x/setup' }],
  ])('%s passes its optional arguments when given', async (name, args, sent) => {
    await method(name)(...(args as unknown[]));
    expect(calls[0].args).toEqual(sent);
  });

  it('leaves out an argument given as undefined but keeps other values', () => {
    expect(packArgs(['a', 'b', 'c'], [undefined, null, 0])).toEqual({ b: null, c: 0 });
  });

  it('passes the answer and the rejection through unchanged', async () => {
    answer = () => Promise.resolve([{ id: 'w1' }]);
    await expect(api.listWeddings()).resolves.toEqual([{ id: 'w1' }]);
    answer = () => Promise.reject('Query returned no rows');
    await expect(api.getWedding('x')).rejects.toBe('Query returned no rows');
  });
});

describe('time-outs', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['getSettings', 10_000, 'Ayarlar yüklenemedi (zaman aşımı)'],
    ['testAi', 30_000, 'AI testi zaman aşımına uğradı'],
    ['isOnboardingComplete', 10_000, 'Uygulama başlatılamadı (zaman aşımı)'],
    ['refreshAllDeliveryLinks', 30_000, 'Teslimat linkleri yenilenemedi (zaman aşımı)'],
    ['checkAppUpdate', 12_000, 'Güncelleme kontrolü zaman aşımına uğradı'],
    ['installAppUpdate', 180_000, 'Güncelleme indirme zaman aşımına uğradı'],
  ])('%s gives up after %i ms', async (name, ms, text) => {
    answer = () => new Promise(() => {});
    const outcome = method(name)().then(() => 'answered', (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(ms - 1);
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toBe(text);
  });

  it('the other methods wait without limit', async () => {
    answer = () => new Promise(() => {});
    let settled = false;
    void api.getDashboardStats().finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(600_000);
    expect(settled).toBe(false);
  });

  it('withTimeout defaults to 8 s and drops a late answer', async () => {
    let late: (v: string) => void = () => {};
    const outcome = withTimeout(new Promise<string>((r) => (late = r))).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(8000);
    late('too late');
    await expect(outcome).resolves.toBe('İşlem zaman aşımına uğradı');
  });

  it('an answer in time wins over the timer', async () => {
    answer = () => Promise.resolve({ dark_mode: true });
    await expect(api.getSettings()).resolves.toEqual({ dark_mode: true });
  });
});
