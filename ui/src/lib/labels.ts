// The wording of each workspace kind: every noun that names a project comes from here.
// The kinds, their record nouns and the fixed values shared with the core come from
// contract.json, the core's own tables (a test of the core holds the file to them).
import { placeholderEmail, placeholderPhone, reportsFolder, workspaceKinds } from './contract.json';

export type WorkspaceKind = keyof typeof workspaceKinds;

export const workspaceKindOptions: { id: WorkspaceKind; title: string; description: string }[] = [
  { id: 'wedding', title: 'Düğün fotoğrafçılığı', description: 'Çift, mekan ve düğün teslimatları' },
  { id: 'video', title: 'Video prodüksiyon', description: 'Proje, müşteri ve video teslimatları' },
  { id: 'photo', title: 'Fotoğraf stüdyosu', description: 'Çekim, müşteri ve fotoğraf teslimatları' },
  { id: 'architecture', title: 'Mimari görselleştirme', description: 'Proje, lokasyon ve render teslimatları' },
  { id: 'real_estate', title: 'Emlak fotoğraf / video', description: 'İlan, adres ve medya teslimatları' },
  { id: 'generic', title: 'Genel dosya teslimi', description: 'Proje ve müşteri odaklı teslimatlar' },
];

export interface WorkspaceLabels {
  preset: WorkspaceKind;
  industryTitle: string;
  tagline: string;
  projects: string;
  project: string;
  projectsLower: string;
  readyProject: string;
  createProject: string;
  manualAddProject: string;
  noProjects: string;
  noMatchingProjects: string;
  matchingProject: string;
  deleteProjectTitle: string;
  deleteProjectConfirm: (name: string) => string;
  projectDeleted: string;
  projectCreated: string;
  projectCreateFailed: string;
  dashboardSubtitle: string;
  reportProjectsTitle: string;
  reportProjectsDesc: string;
  archiveFolderHint: string;
  firstProjectHint: string;
  businessNameLabel: string;
  clientPrimary: string;
  clientSecondary: string;
  location: string;
  hall: string;
  welcomeBullets: string[];
}

/**
 * The words of the pages that differ between kinds; everything else is formed from them and
 * the core's nouns below. The customer pages name the same fields in the core's own words
 * (lower case, and a longer `hall` label for real estate and architecture) on purpose.
 */
interface Words {
  industryTitle: string; tagline: string; lower: string;
  object: string; deleteTitle: string; dashboard: string; desc: string; archive: string;
  first: string; business: string; primary: string; secondary: string; location: string;
  hall: string; bullet: string;
}

const VIDEO_DESC = 'Tüm proje kayıtları — tarih, lokasyon, iletişim, dosya sayısı ve durum.';
const VIDEO_ARCHIVE = 'Proje dosyalarınızın bulunduğu ana klasörü seçin.';
const VIDEO_FIRST = 'İlk projenizi ekleyerek başlayabilirsiniz.';
const VIDEO_BULLET = 'Projeleri tarih ve lokasyona göre bulur';

const WORDS: Record<WorkspaceKind, Words> = {
  wedding: {
    industryTitle: 'Düğün fotoğrafçılığı', tagline: 'Fotoğraf Teslimat',
    lower: 'düğün', object: 'düğününü', deleteTitle: 'Düğünü Sil',
    dashboard: 'Düğün teslimatlarınızın genel görünümü',
    desc: 'Tüm düğün kayıtları — tarih, mekan, iletişim, dosya sayısı ve durum.',
    archive: 'Düğün fotoğraflarınızın bulunduğu ana klasörü seçin.',
    first: 'İlk düğününüzü ekleyerek başlayabilirsiniz.', business: 'Stüdyo / Fotoğrafçı Adı',
    primary: 'Gelin Adı', secondary: 'Damat Adı', location: 'Mekan', hall: 'Salon / Alan',
    bullet: 'Düğünlerini tarih ve mekana göre bulur',
  },
  video: {
    industryTitle: 'Video prodüksiyon', tagline: 'Proje Teslimat',
    lower: 'proje', object: 'projesini', deleteTitle: 'Projeyi Sil',
    dashboard: 'Proje teslimatlarınızın genel görünümü', desc: VIDEO_DESC, archive: VIDEO_ARCHIVE,
    first: VIDEO_FIRST, business: 'Stüdyo / İşletme Adı', primary: 'Müşteri / Proje Adı',
    secondary: 'İkinci İletişim / Referans', location: 'Lokasyon', hall: 'Alan / Detay',
    bullet: VIDEO_BULLET,
  },
  photo: {
    industryTitle: 'Fotoğraf stüdyosu', tagline: 'Çekim Teslimat',
    lower: 'çekim', object: 'çekimini', deleteTitle: 'Çekimi Sil',
    dashboard: 'Çekim teslimatlarınızın genel görünümü',
    desc: 'Tüm çekim kayıtları — tarih, lokasyon, iletişim, dosya sayısı ve durum.',
    archive: 'Çekim dosyalarınızın bulunduğu ana klasörü seçin.',
    first: 'İlk çekiminizi ekleyerek başlayabilirsiniz.', business: 'Stüdyo Adı',
    primary: 'Müşteri Adı', secondary: 'İkinci Kişi / Referans', location: 'Lokasyon',
    hall: 'Alan / Detay', bullet: 'Çekimleri tarih ve lokasyona göre bulur',
  },
  architecture: {
    industryTitle: 'Mimari görselleştirme', tagline: 'Render Teslimat',
    lower: 'proje', object: 'projesini', deleteTitle: 'Projeyi Sil',
    dashboard: 'Proje teslimatlarınızın genel görünümü', desc: VIDEO_DESC, archive: VIDEO_ARCHIVE,
    first: VIDEO_FIRST, business: 'Stüdyo / Ofis Adı', primary: 'Müşteri / Proje Adı',
    secondary: 'Referans / İletişim', location: 'Lokasyon', hall: 'Alan / Kat',
    bullet: VIDEO_BULLET,
  },
  real_estate: {
    industryTitle: 'Emlak fotoğraf / video', tagline: 'İlan Teslimat',
    lower: 'ilan', object: 'ilanını', deleteTitle: 'İlanı Sil',
    dashboard: 'İlan teslimatlarınızın genel görünümü',
    desc: 'Tüm ilan kayıtları — tarih, adres, iletişim, dosya sayısı ve durum.',
    archive: 'İlan medyalarınızın bulunduğu ana klasörü seçin.',
    first: 'İlk ilanınızı ekleyerek başlayabilirsiniz.', business: 'İşletme Adı',
    primary: 'Müşteri / Emlakçı', secondary: 'İkinci İletişim', location: 'Adres / Lokasyon',
    hall: 'Detay', bullet: 'İlanları tarih ve adrese göre bulur',
  },
  generic: {
    industryTitle: 'Genel dosya teslimi', tagline: 'Dosya Teslimat',
    lower: 'proje', object: 'projesini', deleteTitle: 'Projeyi Sil',
    dashboard: 'Teslimatlarınızın genel görünümü', desc: VIDEO_DESC, archive: VIDEO_ARCHIVE,
    first: VIDEO_FIRST, business: 'İşletme Adı', primary: 'Müşteri / Proje Adı',
    secondary: 'İkinci İletişim', location: 'Lokasyon', hall: 'Detay', bullet: VIDEO_BULLET,
  },
};

function labelsOf(preset: WorkspaceKind): WorkspaceLabels {
  const w = WORDS[preset];
  const nouns = workspaceKinds[preset];
  const project = nouns.item_noun;
  return {
    preset,
    industryTitle: w.industryTitle,
    tagline: w.tagline,
    projects: nouns.items_title,
    project,
    projectsLower: w.lower,
    readyProject: `Hazır ${project}`,
    createProject: `${project} Oluştur`,
    manualAddProject: `Manuel ${project} Ekle`,
    noProjects: `Henüz ${w.lower} yok`,
    noMatchingProjects: `Eşleşen ${w.lower} yok`,
    matchingProject: `${project} eşleştiriliyor`,
    deleteProjectTitle: w.deleteTitle,
    deleteProjectConfirm: (name) =>
      `"${name}" ${w.object} silmek istediğinizden emin misiniz?\n\n` +
      'Dosyalar diskten silinmez, yalnızca sistem kaydı kaldırılır.',
    projectDeleted: `${project} kaydı silindi.`,
    projectCreated: `${project} oluşturuldu.`,
    projectCreateFailed: `${project} oluşturulamadı`,
    dashboardSubtitle: w.dashboard,
    reportProjectsTitle: nouns.list_title,
    reportProjectsDesc: w.desc,
    archiveFolderHint: w.archive,
    firstProjectHint: w.first,
    businessNameLabel: w.business,
    clientPrimary: w.primary,
    clientSecondary: w.secondary,
    location: w.location,
    hall: w.hall,
    welcomeBullets: [
      w.bullet,
      'Mail ve telefon doğrulaması yapar',
      'Bilgisayarınızdaki dosyaları tarar',
      'ZIP paket oluşturup gönderir',
    ],
  };
}

export const WORKSPACE_LABELS: Record<WorkspaceKind, WorkspaceLabels> = {
  wedding: labelsOf('wedding'),
  video: labelsOf('video'),
  photo: labelsOf('photo'),
  architecture: labelsOf('architecture'),
  real_estate: labelsOf('real_estate'),
  generic: labelsOf('generic'),
};

/** The kind named by a stored `workspace_preset`; anything else is the wedding kind. */
export function workspaceKindOf(value: unknown): WorkspaceKind {
  return typeof value === 'string' && Object.hasOwn(workspaceKinds, value) ? (value as WorkspaceKind) : 'wedding';
}

export const PRODUCT_NAME = 'Velmora';
export const REPORTS_FOLDER_NAME = reportsFolder;
export const PLACEHOLDER_EMAIL = placeholderEmail;
export const PLACEHOLDER_PHONE = placeholderPhone;
/** The contact file the core writes into a project's folder. */
export const contactFileName = (kind: WorkspaceKind) => (kind === 'wedding' ? 'contact.json' : '.velmora.json');

export const assistantExamples = [
  'Bugün kaç teslimat yaptım?',
  'Hangi kayıtlar teslime hazır?',
  'İletişim bilgisi eksik olanlar hangileri?',
  'Son 3 ay için PDF rapor hazırla',
  'Bekleyen müşteri mesajları var mı?',
];
export const assistantIntro =
  'Dosya teslim sürecinizde sorularınıza yanıt verir. Teslimatlar, müşteri mesajları ve raporlar hakkında konuşabilirsiniz.';
export const messagesSubtitle = 'Müşterilerinizden gelen e-postalar';
export const contactFileSentence = (l: WorkspaceLabels) => `${l.project} bilgilerini bağlı klasöre`;
export const storageSentence = (l: WorkspaceLabels) =>
  `${l.projects} kayıtları, ayarlar ve teslimat geçmişi veritabanında saklanır. Dosyalar diskte kalır.`;
export const emptyAuditText = (l: WorkspaceLabels) =>
  `Henüz denetim kaydı yok. ${l.project} oluşturma, teslimat gönderimi ve diğer işlemler burada listelenir.`;
export const projectCount = (n: number, l: WorkspaceLabels) => `${n} ${l.projectsLower}`;
