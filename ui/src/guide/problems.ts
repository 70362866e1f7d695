// The problem cards of the guide. Most sections show a few of them; "Sorunlar ve çözümler"
// gathers ten.
import type { ProblemItem } from './blocks';

const card = (symptom: string, cause: string, fix: string): ProblemItem => ({ symptom, cause, fix });

export const problems = (contactFile: string, projectsLower: string) => ({
  noProjectsFound: card(
    'Klasörü seçtim ama hiçbir kayıt çıkmadı',
    'Alt klasörlerin adı tarihle başlamıyor ya da klasörlerin içinde fotoğraf veya video yok.',
    'Alt klasörleri "2026_08_15 ad" biçiminde adlandırın, içine medya dosyalarını koyun ve Tara → Yeni klasörleri bul deyin.',
  ),
  orangeBar: card(
    'Üstteki çubuk uzun süre turuncu kalıyor',
    'Müşteri bağlantısı kurulamadı: internet yok ya da bulunduğunuz ağ tüneli engelliyor.',
    'İnternet bağlantınızı kontrol edin, programı yeniden başlatın; sürmezse Ayarlar → Teslimat sekmesinden Cloudflare seçin.',
  ),
  noContact: card(
    'Gönder düğmesi "iletişim bilgisi eksik" diyor',
    'Kayıtta müşterinin e-postası veya telefonu yok; yer tutucu adres gerçek adres sayılmaz.',
    `Kaydın «İletişim eksik» rozetine tıklayın, e-posta ve telefonu girin; bilgiler ${contactFile} dosyasına da yazılır.`,
  ),
  smtpLogin: card(
    'SMTP Test Et kırmızı "Hata" gösteriyor',
    'Gmail hesabınızın normal şifresi girilmiş; Gmail dış programlara yalnızca uygulama şifresiyle izin verir.',
    'Google Hesap → Güvenlik → Uygulama şifreleri bölümünden 16 haneli şifre oluşturup Şifre alanına yapıştırın.',
  ),
  imapNoReply: card(
    'Müşteri yazdı ama otomatik cevap gitmedi',
    'Gelen posta (IMAP) ayarı eksik ya da hatalı; program gelen kutusunu okuyamıyor.',
    'Ayarlar → E-posta sekmesinde IMAP bilgilerini doldurun ve IMAP Test Et ile deneyin.',
  ),
  expiredLink: card(
    'Müşteri "link çalışmıyor" diyor',
    'Linkin süresi doldu ya da o sırada programınız kapalıydı.',
    'Programı açık tutun; kaydın Teslimat sekmesinde linki yenileyin ve e-postayı yeniden gönderin.',
  ),
  verifyFails: card(
    'Müşteri doğrulama kodunu giremiyor',
    'Müşteri kayıttakinden farklı bir e-posta veya telefon yazıyor.',
    'Kayıttaki iletişim bilgisini müşteriyle teyit edip düzeltin; müşteri linki yeniden açsın.',
  ),
  bigZip: card(
    'Büyük paketlerde indirme yarıda kesiliyor',
    'ngrok gibi kotalı bir tünel kullanılıyor ya da bağlantı zayıf.',
    'Ayarlar → Teslimat sekmesinde Cloudflare veya Otomatik seçip kaydedin; müşteriye yeni link gönderin.',
  ),
  driveUnplugged: card(
    'Disk listesinde klasör "erişilemiyor" görünüyor',
    'Harici disk takılı değil ya da bağlama yolu değişti.',
    'Diski takın ve Diskler sayfasında yeniden tarayın; yol değiştiyse eski klasörü kaldırıp yenisini ekleyin.',
  ),
  wrongKind: card(
    'İş türünü değiştirdim, tüm kayıtlar kayboldu',
    `İş türü değişince ${projectsLower} kayıtları, mesajlar ve teslimat geçmişi bilerek sıfırlanır.`,
    'Dosyalarınız diskte duruyor: Diskler sayfasından arşiv klasörünüzü yeniden ekleyin; daha önce yedek aldıysanız yedeği geri yükleyin.',
  ),
  aiKey: card(
    'Asistan "AI ayarı yok" diye cevap veriyor',
    'Ayarlarda bir AI sağlayıcısı seçilmemiş ya da API anahtarı girilmemiş.',
    'Ayarlar → Entegrasyonlar sekmesinde sağlayıcıyı seçin, anahtarı girin ve AI Test Et ile deneyin.',
  ),
  appImage: card(
    'Program menüde görünmüyor',
    'Paket kurulmuş ama masaüstü oturumu menüyü henüz yenilemedi.',
    'Oturumu kapatıp açın ya da terminalden velmora yazarak başlatın.',
  ),
  missingLibs: card(
    'Kurulum "bağımlılık eksik" diye duruyor',
    'Paket yöneticisi gereken kütüphaneleri indiremedi; çoğunlukla internet ya da depo listesi eskidir.',
    'Terminalde sudo apt update çalıştırın, ardından kurulumu aynı komutla tekrarlayın.',
  ),
});
