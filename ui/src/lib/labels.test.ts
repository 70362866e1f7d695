import { describe, expect, it } from 'vitest';
import { WORKSPACE_LABELS, workspaceKindOf, workspaceKindOptions, type WorkspaceKind } from './labels';

const KINDS: WorkspaceKind[] = ['wedding', 'video', 'photo', 'architecture', 'real_estate', 'generic'];

// One row per key: the texts of the six kinds in the order above.
const TABLE: [string, string[]][] = [
  ['industryTitle', ['Düğün fotoğrafçılığı', 'Video prodüksiyon', 'Fotoğraf stüdyosu', 'Mimari görselleştirme', 'Emlak fotoğraf / video', 'Genel dosya teslimi']],
  ['tagline', ['Fotoğraf Teslimat', 'Proje Teslimat', 'Çekim Teslimat', 'Render Teslimat', 'İlan Teslimat', 'Dosya Teslimat']],
  ['projects', ['Düğünler', 'Projeler', 'Çekimler', 'Projeler', 'İlanlar', 'Projeler']],
  ['project', ['Düğün', 'Proje', 'Çekim', 'Proje', 'İlan', 'Proje']],
  ['projectsLower', ['düğün', 'proje', 'çekim', 'proje', 'ilan', 'proje']],
  ['readyProject', ['Hazır Düğün', 'Hazır Proje', 'Hazır Çekim', 'Hazır Proje', 'Hazır İlan', 'Hazır Proje']],
  ['createProject', ['Düğün Oluştur', 'Proje Oluştur', 'Çekim Oluştur', 'Proje Oluştur', 'İlan Oluştur', 'Proje Oluştur']],
  ['manualAddProject', ['Manuel Düğün Ekle', 'Manuel Proje Ekle', 'Manuel Çekim Ekle', 'Manuel Proje Ekle', 'Manuel İlan Ekle', 'Manuel Proje Ekle']],
  ['noProjects', ['Henüz düğün yok', 'Henüz proje yok', 'Henüz çekim yok', 'Henüz proje yok', 'Henüz ilan yok', 'Henüz proje yok']],
  ['noMatchingProjects', ['Eşleşen düğün yok', 'Eşleşen proje yok', 'Eşleşen çekim yok', 'Eşleşen proje yok', 'Eşleşen ilan yok', 'Eşleşen proje yok']],
  ['matchingProject', ['Düğün eşleştiriliyor', 'Proje eşleştiriliyor', 'Çekim eşleştiriliyor', 'Proje eşleştiriliyor', 'İlan eşleştiriliyor', 'Proje eşleştiriliyor']],
  ['deleteProjectTitle', ['Düğünü Sil', 'Projeyi Sil', 'Çekimi Sil', 'Projeyi Sil', 'İlanı Sil', 'Projeyi Sil']],
  ['projectDeleted', ['Düğün kaydı silindi.', 'Proje kaydı silindi.', 'Çekim kaydı silindi.', 'Proje kaydı silindi.', 'İlan kaydı silindi.', 'Proje kaydı silindi.']],
  ['projectCreated', ['Düğün oluşturuldu.', 'Proje oluşturuldu.', 'Çekim oluşturuldu.', 'Proje oluşturuldu.', 'İlan oluşturuldu.', 'Proje oluşturuldu.']],
  ['projectCreateFailed', ['Düğün oluşturulamadı', 'Proje oluşturulamadı', 'Çekim oluşturulamadı', 'Proje oluşturulamadı', 'İlan oluşturulamadı', 'Proje oluşturulamadı']],
  ['dashboardSubtitle', ['Düğün teslimatlarınızın genel görünümü', 'Proje teslimatlarınızın genel görünümü', 'Çekim teslimatlarınızın genel görünümü', 'Proje teslimatlarınızın genel görünümü', 'İlan teslimatlarınızın genel görünümü', 'Teslimatlarınızın genel görünümü']],
  ['reportProjectsTitle', ['Düğün Listesi', 'Proje Listesi', 'Çekim Listesi', 'Proje Listesi', 'İlan Listesi', 'Proje Listesi']],
  ['reportProjectsDesc', [
    'Tüm düğün kayıtları — tarih, mekan, iletişim, dosya sayısı ve durum.',
    'Tüm proje kayıtları — tarih, lokasyon, iletişim, dosya sayısı ve durum.',
    'Tüm çekim kayıtları — tarih, lokasyon, iletişim, dosya sayısı ve durum.',
    'Tüm proje kayıtları — tarih, lokasyon, iletişim, dosya sayısı ve durum.',
    'Tüm ilan kayıtları — tarih, adres, iletişim, dosya sayısı ve durum.',
    'Tüm proje kayıtları — tarih, lokasyon, iletişim, dosya sayısı ve durum.']],
  ['archiveFolderHint', [
    'Düğün fotoğraflarınızın bulunduğu ana klasörü seçin.', 'Proje dosyalarınızın bulunduğu ana klasörü seçin.',
    'Çekim dosyalarınızın bulunduğu ana klasörü seçin.', 'Proje dosyalarınızın bulunduğu ana klasörü seçin.',
    'İlan medyalarınızın bulunduğu ana klasörü seçin.', 'Proje dosyalarınızın bulunduğu ana klasörü seçin.']],
  ['firstProjectHint', [
    'İlk düğününüzü ekleyerek başlayabilirsiniz.', 'İlk projenizi ekleyerek başlayabilirsiniz.',
    'İlk çekiminizi ekleyerek başlayabilirsiniz.', 'İlk projenizi ekleyerek başlayabilirsiniz.',
    'İlk ilanınızı ekleyerek başlayabilirsiniz.', 'İlk projenizi ekleyerek başlayabilirsiniz.']],
  ['businessNameLabel', ['Stüdyo / Fotoğrafçı Adı', 'Stüdyo / İşletme Adı', 'Stüdyo Adı', 'Stüdyo / Ofis Adı', 'İşletme Adı', 'İşletme Adı']],
  ['clientPrimary', ['Gelin Adı', 'Müşteri / Proje Adı', 'Müşteri Adı', 'Müşteri / Proje Adı', 'Müşteri / Emlakçı', 'Müşteri / Proje Adı']],
  ['clientSecondary', ['Damat Adı', 'İkinci İletişim / Referans', 'İkinci Kişi / Referans', 'Referans / İletişim', 'İkinci İletişim', 'İkinci İletişim']],
  ['location', ['Mekan', 'Lokasyon', 'Lokasyon', 'Lokasyon', 'Adres / Lokasyon', 'Lokasyon']],
  ['hall', ['Salon / Alan', 'Alan / Detay', 'Alan / Detay', 'Alan / Kat', 'Detay', 'Detay']],
];

describe('workspace labels', () => {
  it.each(TABLE)('%s of the six kinds', (key, texts) => {
    expect(KINDS.map((k) => (WORKSPACE_LABELS[k] as unknown as Record<string, unknown>)[key])).toEqual(texts);
  });

  it.each(KINDS)('%s names itself and has the four welcome lines', (kind) => {
    const labels = WORKSPACE_LABELS[kind];
    expect(labels.preset).toBe(kind);
    expect(labels.welcomeBullets.slice(1)).toEqual([
      'Mail ve telefon doğrulaması yapar', 'Bilgisayarınızdaki dosyaları tarar', 'ZIP paket oluşturup gönderir',
    ]);
  });

  it('words the delete confirmation with the object word of the kind', () => {
    expect(WORKSPACE_LABELS.wedding.deleteProjectConfirm('Ayşe & Mehmet')).toBe(
      '"Ayşe & Mehmet" düğününü silmek istediğinizden emin misiniz?\n\nDosyalar diskten silinmez, yalnızca sistem kaydı kaldırılır.',
    );
    expect(KINDS.map((k) => WORKSPACE_LABELS[k].deleteProjectConfirm('X').split(' ')[1])).toEqual([
      'düğününü', 'projesini', 'çekimini', 'projesini', 'ilanını', 'projesini',
    ]);
    expect(KINDS.map((k) => WORKSPACE_LABELS[k].welcomeBullets[0])).toEqual([
      'Düğünlerini tarih ve mekana göre bulur', 'Projeleri tarih ve lokasyona göre bulur',
      'Çekimleri tarih ve lokasyona göre bulur', 'Projeleri tarih ve lokasyona göre bulur',
      'İlanları tarih ve adrese göre bulur', 'Projeleri tarih ve lokasyona göre bulur',
    ]);
  });

  it.each([
    ['video', 'video'],
    ['real_estate', 'real_estate'],
    ['studio', 'wedding'],
    ['', 'wedding'],
    [' video', 'wedding'],
    ['toString', 'wedding'],
    [null, 'wedding'],
    [42, 'wedding'],
  ])('stored kind %j reads as %s', (stored, kind) => {
    expect(workspaceKindOf(stored)).toBe(kind);
  });

  it('offers the kinds in display order', () => {
    expect(workspaceKindOptions.map((o) => o.id)).toEqual(KINDS);
  });
});
