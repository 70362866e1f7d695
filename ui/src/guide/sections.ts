// The user guide's 19 sections, worded for the studio's workspace kind.
import contactWizardShot from '../assets/guide-contact-wizard.png';
import dashboardShot from '../assets/guide-dashboard.png';
import deliveryShot from '../assets/guide-delivery.png';
import detailShot from '../assets/guide-detail.png';
import disksShot from '../assets/guide-disks.png';
import messagesShot from '../assets/guide-messages.png';
import settingsShot from '../assets/guide-settings.png';
import weddingsShot from '../assets/guide-weddings.png';
import { assistantExamples, contactFileName, PRODUCT_NAME, REPORTS_FOLDER_NAME, type WorkspaceKind, type WorkspaceLabels } from '../lib/labels';
import { code, e, h, i, img, p, s, t, tip, type GuideSection } from './blocks';
import { problems } from './problems';

/** The example contact file of a kind, pretty-printed with two-space indentation. */
export function contactFileExample(kind: WorkspaceKind): string {
  const common = {
    email_primary: `${kind === 'real_estate' ? 'emlakci' : 'musteri'}@example.com`,
    phone_primary: '+905551234567',
    date: '2026-08-15',
  };
  const own =
    kind === 'wedding'
      ? { bride_name: 'Elif', groom_name: 'Can', venue: 'Grand Hotel' }
      : kind === 'real_estate'
        ? { project: 'Villa Modern Bahçeşehir', client: 'Deniz Yılmaz', location: 'Bahçeşehir, İstanbul' }
        : { project: 'Proje Adı', client: 'Müşteri Adı' };
  return JSON.stringify({ ...common, ...own }, null, 2);
}

export function buildGuideSections(labels: WorkspaceLabels, kind: WorkspaceKind): GuideSection[] {
  const { project, projects, projectsLower } = labels;
  const file = contactFileName(kind);
  const P = problems(file, projectsLower);
  const N = PRODUCT_NAME;
  return [
    {
      id: 'baslangic',
      title: 'Hoş Geldiniz',
      blocks: [
        h(`${N} nedir?`),
        t(`${N}, stüdyoların ve üreticilerin çektiği dosyaları müşteriye güvenle teslim etmesini sağlayan bir masaüstü programıdır.`),
        t('Dosyalarınız kendi disklerinizde kalır. Program klasörleri bulur, seçtiğiniz dosyaları paketler, müşterinin kimliğini doğrular ve ona bir indirme linki gönderir.'),
        h('Kimler için?'),
        t('Altı çalışma alanından birini seçersiniz; hepsinde teslimat aynı biçimde yürür:'),
        s(
          'Düğün fotoğrafçılığı — çift ve mekan bazlı teslimatlar',
          'Video prodüksiyon — proje ve müşteri bazlı teslimatlar',
          'Fotoğraf stüdyosu — çekim ve müşteri bazlı teslimatlar',
          'Mimari görselleştirme — proje ve lokasyon bazlı render teslimatları',
          'Emlak fotoğraf / video — ilan ve adres bazlı medya teslimatları',
          'Genel dosya teslimi — proje ve müşteri odaklı teslimatlar',
        ),
        h('Sizin çalışma alanınız'),
        t(`Ayarlarınızda «${labels.industryTitle}» seçili. Menülerde kayıtlarınız «${projects}», tek bir kayıt «${project}» diye geçer. Seçim yalnızca isimleri değiştirir; işleyiş aynıdır.`),
        e('Örnek: Aynı mantık, farklı isim', 'Düğün fotoğrafçısı için bir kayıt "Ayşe & Mehmet" düğünüdür.\nEmlak stüdyosu için aynı kayıt "Villa Modern" ilanıdır.\nİkisinde de klasör bulunur, paket hazırlanır ve müşteriye link gider.'),
        h('Neyi çözüyor?'),
        i(
          'Eski yöntem → Velmora ile',
          'USB bellek veya harici diskle teslim → müşteri evinden linkle indirir',
          'Büyük dosya gönderme siteleri, süresi dolan linkler → linki siz yenilersiniz, dosya sizde kalır',
          'Kime ne gönderildiğini hatırlamaya çalışmak → her teslimat geçmişte kayıtlı',
          'Müşteriyle tek tek yazışmak → gelen mesajlar tek sayfada, doğrulama otomatik',
        ),
        h(`${N} ne değildir?`),
        t('Bir bulut depolama hizmeti değildir: dosyalar yalnızca sizin bilgisayarınızda durur. Fotoğraf düzenleme veya seçim aracı değildir. Müşteri yönetimi (CRM) ya da muhasebe programı da değildir.'),
        img(dashboardShot, 'Ana ekran', 'Ana ekran — günlük özet, bekleyen teslimatlar ve bağlantı durumu.'),
        h('Temel kavramlar'),
        s(
          'Arşiv klasörü: çekimlerinizin durduğu ana klasör; program buradaki alt klasörleri izler.',
          `${project}: her alt klasöre karşılık gelen kayıt; tarih, ad ve müşteri iletişimi tutar.`,
          `${file}: kaydın klasörüne yazılan, müşteri iletişimini taşıyan küçük dosya.`,
          'Dosya tarama: klasördeki fotoğraf ve videoların listelenmesi.',
          'ZIP paket: müşteriye gönderilen dosyaların tek parça hali.',
          'İndirme linki: müşterinin paketi indirdiği, süresi sınırlı güvenli adres.',
          'Doğrulama: müşterinin e-posta veya telefonuna gelen tek kullanımlık kodla kimliğini kanıtlaması.',
          'Geçmiş: gönderim, indirme ve link yenileme kayıtları.',
        ),
        h('Program nasıl çalışır?'),
        s(
          'Arşiv klasörünüze yeni bir alt klasör eklersiniz.',
          `Program klasörü bulur ve yeni bir ${project.toLocaleLowerCase('tr-TR')} kaydı açar.`,
          'Müşterinin e-posta ve telefonunu girersiniz.',
          'Gönderilecek dosyaları seçip paketi hazırlatırsınız.',
          'Müşteriye indirme linki e-postayla gider.',
          'Müşteri kodu doğrular ve paketi indirir; geçmişe yazılır.',
        ),
        i(
          'Yaparsanız → Ne olur?',
          'Program açıkken müşteri linke tıklar → indirme hemen başlar',
          'Program kapalıyken müşteri linke tıklar → link açılmaz, programı açınca yeniden çalışır',
          'İnternet giderse → çubuk turuncuya döner, bağlantı gelince kendiliğinden yeşile döner',
          'Çubuk yeşilse → teslimat gönderebilirsiniz; turuncuysa bekleyin',
          'Klasör adı tarihle başlamazsa → klasör atlanır, kayıt açılmaz',
          'İletişim bilgisi olmadan gönderirseniz → program göndermeyi durdurur ve bilgiyi ister',
          'Müşteri doğrulamayı geçemezse → dosyalar açılmaz; bilgiyi kontrol edip yeniden deneyin',
        ),
        tip(`«${projects}» ve «${project}» sözcükleri seçtiğiniz çalışma alanının kendi sözcükleridir; Ayarlar → Genel'den iş türünü değiştirirseniz menüler de değişir.`),
        p('İlk gün sık görülen durumlar', P.noProjectsFound, P.orangeBar, P.noContact, P.expiredLink, P.verifyFails),
      ],
    },
    {
      id: 'gunluk',
      title: 'Günlük iş akışı',
      blocks: [
        h('Standart günlük rutin'),
        s(
          'Programı açın ve üstteki çubuğun yeşil olmasını bekleyin.',
          'Ana ekranda bekleyen mesajlara ve teslime hazır kayıtlara bakın.',
          'Yeni çekimlerinizi arşiv klasörüne kopyalayın.',
          `${projects} sayfasında Tara → Yeni klasörleri bul deyin.`,
          'Eksik iletişim bilgilerini tamamlayın.',
          'Hazır kayıtları müşteriye gönderin ve gün sonunda programı açık bırakın.',
        ),
        i(
          'Günlük senaryolar',
          'Müşteri sabah yazar → mesaj Mesajlar sayfasına düşer, program doğrulamayı başlatır',
          'Çekim akşam biter → klasörü kopyalayıp taratırsınız, kayıt ertesi gün hazırdır',
          'Müşteri indirmeyi unutur → hatırlatma gider, geçmişte görünür',
        ),
        e(
          'Örnek: Yoğun bir gün',
          `09:00 Program açılır, çubuk yeşil.\n09:15 Dünkü ${project.toLocaleLowerCase('tr-TR')} klasörü arşive kopyalanır.\n10:00 Tara ile yeni kayıt bulunur, iletişim girilir.\n13:30 Seçilen dosyalar paketlenir ve gönderilir.\n15:00 Müşteri kodu doğrular ve indirir.\n16:45 Geçmiş sayfasında indirme görünür.`,
        ),
      ],
    },
    {
      id: 'dashboard',
      title: 'Ana ekran',
      blocks: [
        img(dashboardShot, 'Dashboard', 'Dört özet kart ve son müşteri mesajları.'),
        h('Kartların anlamı'),
        i(
          undefined,
          'Bekleyen mesajlar → cevap bekleyen müşteri konuşmaları',
          `${labels.readyProject} → dosyaları taranmış, gönderilmeye hazır kayıtlar`,
          'Bugün gönderilen → bugün müşteriye giden teslimatlar',
          'Toplam depolama → taranan dosyaların toplam boyutu',
          'Bir karta tıklarsanız → ilgili sayfa açılır',
        ),
        p(undefined, P.orangeBar, P.noProjectsFound),
      ],
    },
    {
      id: 'kurulum',
      title: 'İlk kurulum',
      blocks: [
        h('Linux’a kurulum'),
        t(`${N} Debian ve Ubuntu için .deb paketi olarak gelir; kurulum bir kez yapılır.`),
        s(
          'Paket dosyasını İndirilenler klasörüne kaydedin.',
          'Terminali açın ve cd ~/İndirilenler ile klasöre geçin.',
          'sudo apt install ./velmora_amd64.deb komutunu çalıştırın.',
          'Şifrenizi girin ve kurulumun bitmesini bekleyin.',
          'Uygulama menüsünden Velmora’yı başlatın.',
        ),
        p(undefined, P.appImage, P.missingLibs),
        img(settingsShot, 'Ayarlar', 'Kurulum sonrası tüm ayarlar buradan yönetilir.'),
        h('Sihirbaz adımları'),
        s(
          'İş alanı: çalışma alanınızı seçin.',
          `Stüdyo bilgileri: «${labels.businessNameLabel}» ve e-posta.`,
          'Arşiv klasörü: çekimlerinizin durduğu ana klasör.',
          'E-posta: giden posta hesabınız ve isterseniz AI anahtarı.',
          'Müşteri bağlantısı: tünel sağlayıcısı (Otomatik yeterlidir).',
          'WhatsApp: isteğe bağlı relay bilgileri.',
          'Tamamlandı: Başla ile her şey kaydedilir.',
        ),
        i(
          undefined,
          'Klasör seçerseniz → kurulum bitince klasör taranır ve kayıtlar açılır',
          'Klasör seçmezseniz → ilk kaydı elle ya da Diskler sayfasından eklersiniz',
          'Tünel adımını atlarsanız → Otomatik kullanılır',
          'Sihirbazı yeniden açarsanız → mevcut ayarlar ve kayıtlar korunur',
        ),
        e('Gmail kurulumu', 'Google Hesap → Güvenlik → Uygulama şifreleri → 16 haneli şifre oluştur.\nAyarlar → E-posta → Gmail ile doldur.\nSMTP Test Et ✅ → IMAP Test Et ✅ → Kaydet.'),
        p(undefined, P.smtpLogin, P.noProjectsFound),
      ],
    },
    {
      id: 'baglanti',
      title: 'Bağlantı durumu',
      blocks: [
        h('Üstteki renkli çubuk'),
        t('Her sayfanın üstündeki ince çubuk, müşterilerin linklerinize şu an ulaşıp ulaşamayacağını gösterir.'),
        i(
          undefined,
          'Çubuk yeşil → bağlantı aktif, teslimat gönderebilirsiniz',
          'Çubuk turuncu → bağlantı hazırlanıyor ya da yeniden deneniyor',
          'Çok büyük dosyalar gönderiyorsanız → Cloudflare tüneli en rahat seçenektir',
        ),
        p(undefined, P.orangeBar, P.bigZip),
      ],
    },
    {
      id: 'klasor',
      title: 'Klasör adlandırma',
      blocks: [
        h('Doğru klasör yapısı'),
        t(`Arşiv klasörünüzün içinde her ${project.toLocaleLowerCase('tr-TR')} için bir alt klasör açın. Klasör adı tarihle başlar, ardından adı gelir: program tarihi ve adı buradan okur.`),
        e('İsim örnekleri', '✅ 2026_08_15 villa modern bahçeşehir\n✅ 2026_08_20 ofis maslak plaza\n\n❌ villa modern (tarih yok → atlanır)\n❌ 15.08.2026 villa (format yanlış)\n❌ 2026_08_15 (içi boş → atlanır)'),
        i(
          undefined,
          'Ad "yıl_ay_gün ad" biçimindeyse → kayıt otomatik açılır',
          'Klasörde fotoğraf veya video yoksa → klasör atlanır',
          `Klasörde ${file} varsa → iletişim bilgisi kayda hemen gelir`,
          'Yıl klasörleri (2026 gibi) kullanırsanız → içlerindeki alt klasörler de bulunur',
        ),
        t(`Önceden iletişim biliyorsanız ${file} dosyası:`),
        code(contactFileExample(kind)),
      ],
    },
    {
      id: 'iletisim',
      title: 'İletişim bilgileri',
      blocks: [
        img(contactWizardShot, 'İletişim sihirbazı', 'Yeni kayıtta açılan iletişim formu.'),
        h('Neden zorunlu?'),
        t('Link müşterinin e-postasına gider ve müşteri kodu bu adrese ya da telefona gelen mesajla doğrular. Bu yüzden göndermeden önce geçerli bir e-posta ve telefon gerekir.'),
        i(
          undefined,
          'Kayıtta iletişim yoksa → kartta «İletişim eksik» rozeti görünür',
          'Sihirbazda kaydederseniz → bilgi kayda ve klasördeki dosyaya yazılır',
          'Sonra derseniz → kayıt listede rozetle bekler',
        ),
        p(undefined, P.noContact, P.verifyFails, P.noProjectsFound),
      ],
    },
    {
      id: 'projeler',
      title: `${projects} listesi`,
      blocks: [
        img(weddingsShot, `${projects} listesi`, 'Arama, filtreler, durum rozetleri ve Tara menüsü.'),
        h('Durum rozetleri'),
        i(
          undefined,
          'Bekliyor → kayıt yeni, dosyalar henüz taranmadı',
          'İndekslendi → klasör tarandı ama dosya bulunamadı',
          'Hazır → dosyalar tarandı, gönderilebilir',
          'Teslim Edildi → müşteriye teslimat yapıldı',
          'Kaydı silerseniz → yalnızca kayıt silinir, diskteki dosyalar kalır',
        ),
        h('Tara menüsü'),
        i(
          undefined,
          'Yeni klasörleri bul → arşivdeki yeni alt klasörler kayıt olur',
          'Tümünü yeniden indeksle → bütün kayıtların dosyaları yeniden sayılır',
          'Arama kutusuna yazarsanız → ad, mekan, tarih ve iletişimde arar',
        ),
        p(undefined, P.noProjectsFound, P.driveUnplugged),
      ],
    },
    {
      id: 'detay',
      title: `${project} detayı`,
      blocks: [
        img(detailShot, 'Detay sayfası', 'Bilgi · Dosyalar · Teslimat sekmeleri.'),
        h('Sekmeler'),
        i(
          undefined,
          'Bilgi → kaydın tarihi, adı ve müşteri iletişimi; buradan düzenlenir',
          'Dosyalar → taranan dosyalar; bir dosyayı listeden çıkarırsanız 6 saniye içinde geri alabilirsiniz',
          'Teslimat → gönderilen paketler ve linkleri; süresi dolan linki yenileyebilirsiniz',
        ),
        p(undefined, P.expiredLink, P.noContact),
      ],
    },
    {
      id: 'teslimat',
      title: 'Müşteriye teslimat',
      blocks: [
        img(deliveryShot, 'Gönderim penceresi', 'Dosya seçimi, boyut önizlemesi ve Gönder butonu.'),
        h('Gönderim adımları'),
        s(
          'Kaydı açın ve Teslimat sekmesine geçin.',
          'Müşteriye gönder düğmesine tıklayın.',
          'Dosyaların hepsini ya da bir kısmını seçin; toplam boyut görünür.',
          'Gönder deyin; paket hazırlanır.',
          'Link müşterinin e-postasına gider; geçmişe yazılır.',
        ),
        i(
          undefined,
          'Tüm dosyaları seçerseniz → hepsi tek ZIP paketinde gider',
          'Bir kısmını seçerseniz → yalnızca seçtikleriniz pakete girer',
          'E-posta ulaşmadıysa → teslimatı açıp e-postayı yeniden gönderin',
          'Linkin süresi dolduysa → linki yenileyin, müşteriye yeni link gider',
        ),
        p(undefined, P.noContact, P.orangeBar, P.bigZip, P.expiredLink),
      ],
    },
    {
      id: 'mesajlar',
      title: 'Müşteri mesajları',
      blocks: [
        img(messagesShot, 'Mesajlar', 'Sol: konuşmalar. Sağ: mesaj geçmişi ve cevap kutusu.'),
        i(
          undefined,
          'Müşteri e-posta yazarsa → konuşma Mesajlar sayfasında görünür',
          'Program müşteriyi tanırsa → doğrulama ve cevap kendiliğinden gider',
          'Siz cevap yazarsanız → cevap müşteriye e-postayla gider',
          'Bir konuşmayı silerseniz → 6 saniye içinde «Geri al» ile vazgeçebilirsiniz',
        ),
        p(undefined, P.imapNoReply, P.verifyFails, P.expiredLink),
      ],
    },
    {
      id: 'diskler',
      title: 'Diskler ve arşiv',
      blocks: [
        img(disksShot, 'Diskler', 'Arşiv klasörü bağlama ve tarama.'),
        i(
          undefined,
          'Klasör eklerseniz → program onu izler ve alt klasörlerini tarar',
          'Harici disk çıkarılırsa → klasör erişilemiyor görünür, kayıtlar silinmez',
          'İzlenen klasörü kaldırırsanız → içindeki kayıtlar listeden çıkar, dosyalar diskte kalır',
        ),
        p(undefined, P.driveUnplugged, P.noProjectsFound),
        tip(labels.archiveFolderHint),
      ],
    },
    {
      id: 'asistan',
      title: 'Stüdyo asistanı',
      blocks: [
        h('Ne işe yarar?'),
        t('Asistan kayıtlarınıza bakarak Türkçe sorularınızı cevaplar: teslimatlar, bekleyen mesajlar, eksik bilgiler ve dönem raporları.'),
        e('Örnek sorular', assistantExamples.map((q) => `• ${q}`).join('\n')),
        i(
          undefined,
          'Yeni sohbet açarsanız → konuşma ayrı bir başlık altında saklanır',
          `PDF rapor isterseniz → rapor İndirilenler içindeki "${REPORTS_FOLDER_NAME}" klasörüne kaydedilir ve düğmeyle açılır`,
          'API anahtarı girilmemişse → asistan Ayarlar → Entegrasyonlar sekmesini gösterir',
          'İş türünü değiştirirseniz → eski sohbetler silinir',
        ),
        p(undefined, P.aiKey, P.wrongKind),
      ],
    },
    {
      id: 'raporlar',
      title: 'Raporlar',
      blocks: [
        i(
          undefined,
          'Excel seçerseniz → tüm sütunlar, tabloda düzenlenebilir',
          'PDF seçerseniz → yazdırmaya uygun özet tablo',
          'Raporlar kayıtları içerir → fotoğraf ve videolar rapora girmez',
          `Raporlar → ${labels.reportProjectsTitle} → tüm ${projectsLower} kayıtlarını listeler`,
        ),
        p(undefined, {
          symptom: 'Rapor düğmeleri soluk, tıklanmıyor',
          cause: 'O rapor türünde henüz kayıt yok ya da sayfa yükleniyor.',
          fix: 'Yükleme bitince tekrar bakın; kayıt oluştukça düğmeler açılır.',
        }),
      ],
    },
    {
      id: 'gecmis',
      title: 'Geçmiş',
      blocks: [
        i(
          undefined,
          'Teslimat gönderilince → geçmişe "Teslimat gönderildi" yazılır',
          'Müşteri indirince → "İndirildi" ve indirme sayısı görünür',
          'Link yenilenince → "Link yenilendi" kaydı düşer',
          'KVKK Denetim sekmesi → kayıt açma, düzenleme, silme ve dışa aktarma işlemlerini kimin yaptığını gösterir',
        ),
      ],
    },
    {
      id: 'ayarlar',
      title: 'Ayarlar',
      blocks: [
        img(settingsShot, 'Ayarlar', 'Genel · E-posta · Teslimat · Entegrasyonlar · Kullanım Kılavuzu.'),
        i(
          undefined,
          'Kaydet derseniz → o sekmedeki tüm ayarlar saklanır',
          'SMTP Test Et ve IMAP Test Et → hesabınızı önce kaydeder, sonra dener; yeşil yazı başarı demektir',
          'Teslimat sekmesi → tünel kendiliğinden kurulur; sağlayıcıyı değiştirirseniz yeniden başlar',
          'Yedek Al ve Geri Yükle → veritabanınızı tek dosyada saklar ve geri getirir',
          'İş türünü değiştirip kaydederseniz → onay sorulur, kabul ederseniz tüm kayıtlar silinir',
        ),
        p(undefined, P.wrongKind, P.imapNoReply),
      ],
    },
    {
      id: 'yedek',
      title: 'Yedekleme',
      blocks: [
        s(
          'Ayarlar → Genel → Yedekleme bölümünde Yedek Al deyin ve dosyayı güvenli bir yere kaydedin.',
          'Yedek dosyasını yeni bilgisayara taşıyın.',
          `Yeni bilgisayara ${N}’yı kurun ve Ayarlar → Geri Yükle ile yedeği seçin.`,
          'Programı kapatıp açın; kayıtlarınız geri gelir.',
        ),
        i(
          undefined,
          'Yedek alırsanız → kayıtlar, ayarlar ve geçmiş tek ZIP dosyasında saklanır; fotoğraflar yedeğe girmez',
          'Geri yüklerseniz → mevcut veritabanının bir kopyası saklanır, sonra yedek yerine konur',
        ),
        tip('Yedek dosyası müşteri verisi içerir — güvenli yerde saklayın.'),
      ],
    },
    {
      id: 'sorunlar',
      title: 'Sorunlar ve çözümler',
      blocks: [
        h('Tüm sık sorunlar'),
        p(
          undefined,
          P.noProjectsFound, P.orangeBar, P.noContact, P.smtpLogin, P.imapNoReply,
          P.expiredLink, P.verifyFails, P.bigZip, P.driveUnplugged, P.wrongKind,
        ),
      ],
    },
    {
      id: 'musteri',
      title: 'Müşteri mesaj şablonları',
      blocks: [
        h('Kopyala-yapıştır metinler'),
        e('Teslimat bildirimi', 'Merhaba,\n\nFotoğraflarınız hazır. E-postanıza güvenli indirme linki gönderdik.\n\nLinke tıklayıp e-posta veya telefonunuzu doğrulayın, ardından indirin.\n\nİyi günler,\n[Stüdyo Adınız]'),
        e('Link çalışmıyorsa', 'Merhaba, link çalışmazsa bize yazın — yeni link göndeririz.\n\nNot: İndirme için o saatlerde stüdyomuzun açık olması gerekir.'),
        i(
          undefined,
          'Müşteriye linkin süresini söylerseniz → indirmeyi ertelemez',
          'Doğrulamanın kayıtlı e-posta veya telefonla yapıldığını anlatırsanız → yanlış adres sorunu azalır',
          'Büyük paketlerde Wi-Fi önerirseniz → indirme yarıda kalmaz',
        ),
      ],
    },
  ];
}
