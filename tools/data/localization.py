#!/usr/bin/env python3
"""Writes resources/Localization/Text.xml, the game's text table (XML Spreadsheet 2003).

Edit the rows below and run this script; the game reads the generated file.
"""
import os
import sys
from xml.sax.saxutils import escape

LANGS = ["ko", "en", "ja", "zhs", "zht", "de", "it", "es", "fr", "id", "pt", "vi", "tr", "th", "ru", "hi"]

ROWS = {
    11: {"en": "Undo", "ko": "되돌리기", "ja": "アンドゥ", "zhs": "撤销", "zht": "撤銷", "de": "Zurück",
         "it": "Annulla", "es": "Deshacer", "fr": "Annuler", "id": "Urungkan", "pt": "Desfazer",
         "vi": "Hoàn tác", "tr": "Geri Al", "th": "ย้อนกลับ", "ru": "Отмена", "hi": "पूर्ववत"},
    12: {"en": "Size Down", "ko": "공 작게", "ja": "ボール縮小", "zhs": "缩小球", "zht": "縮小球",
         "de": "Verkleinern", "it": "Rimpicciolisci", "es": "Encoger", "fr": "Rétrécir",
         "id": "Perkecil", "pt": "Encolher", "vi": "Thu nhỏ", "tr": "Küçült", "th": "ย่อลูก",
         "ru": "Уменьшение", "hi": "छोटी गेंद"},
    16: {"en": "Puts the ball back where your last putt started.",
         "ko": "공을 마지막 퍼팅을 시작한 곳으로 되돌립니다.",
         "ja": "ボールを最後のパットの位置に戻します。",
         "zhs": "把球放回上一杆开始的位置。",
         "zht": "把球放回上一桿開始的位置。",
         "de": "Legt den Ball dorthin zurück, wo dein letzter Schlag begann.",
         "it": "Riporta la palla dove è iniziato l'ultimo colpo.",
         "es": "Devuelve la bola al lugar del último golpe.",
         "fr": "Replace la balle là où votre dernier coup a commencé.",
         "id": "Mengembalikan bola ke tempat pukulan terakhirmu.",
         "pt": "Devolve a bola ao local da última tacada.",
         "vi": "Đưa bóng về chỗ cú đánh cuối cùng.",
         "tr": "Topu son vuruşun başladığı yere geri koyar.",
         "th": "นำลูกกลับไปยังจุดที่พัตต์ครั้งล่าสุด",
         "ru": "Возвращает мяч туда, откуда был последний удар.",
         "hi": "गेंद को पिछले पट की जगह पर लौटाता है।"},
    17: {"en": "Shrinks the ball for one putt.",
         "ko": "한 번의 퍼팅 동안 공이 작아집니다.",
         "ja": "1回のパットの間、ボールが小さくなります。",
         "zhs": "下一杆球会变小。",
         "zht": "下一桿球會變小。",
         "de": "Verkleinert den Ball für einen Schlag.",
         "it": "Rimpicciolisce la palla per un colpo.",
         "es": "Encoge la bola durante un golpe.",
         "fr": "Rétrécit la balle pendant un coup.",
         "id": "Memperkecil bola untuk satu pukulan.",
         "pt": "Encolhe a bola durante uma tacada.",
         "vi": "Thu nhỏ bóng trong một cú đánh.",
         "tr": "Topu bir vuruş boyunca küçültür.",
         "th": "ย่อลูกให้เล็กลงหนึ่งพัตต์",
         "ru": "Уменьшает мяч на один удар.",
         "hi": "एक पट के लिए गेंद को छोटा करता है।"},
    26: {"en": "Quit the game?", "ko": "게임을 종료하시겠습니까?", "ja": "ゲームを終了しますか？",
         "zhs": "退出游戏？", "zht": "退出遊戲？", "de": "Spiel beenden?", "it": "Uscire dal gioco?",
         "es": "¿Salir del juego?", "fr": "Quitter le jeu ?", "id": "Keluar dari permainan?",
         "pt": "Sair do jogo?", "vi": "Thoát trò chơi?", "tr": "Oyundan çıkılsın mı?",
         "th": "ออกจากเกมหรือไม่?", "ru": "Выйти из игры?", "hi": "खेल बंद करें?"},
    27: {"en": "Enjoying Skyputt? Please leave us a rating!",
         "ko": "Skyputt이 즐거우신가요? 평점을 남겨 주세요!",
         "ja": "Skyputtを楽しんでいますか？評価をお願いします！",
         "zhs": "喜欢 Skyputt 吗？请给我们评分！",
         "zht": "喜歡 Skyputt 嗎？請給我們評分！",
         "de": "Gefällt dir Skyputt? Bitte bewerte uns!",
         "it": "Ti piace Skyputt? Lasciaci una valutazione!",
         "es": "¿Te gusta Skyputt? ¡Valóranos!",
         "fr": "Vous aimez Skyputt ? Laissez-nous une note !",
         "id": "Suka Skyputt? Beri kami penilaian!",
         "pt": "Gostando de Skyputt? Deixe sua avaliação!",
         "vi": "Bạn thích Skyputt? Hãy đánh giá cho chúng tôi!",
         "tr": "Skyputt'ı beğendin mi? Lütfen puan ver!",
         "th": "ชอบ Skyputt ไหม? ช่วยให้คะแนนเราด้วย!",
         "ru": "Нравится Skyputt? Оцените нас!",
         "hi": "Skyputt पसंद आया? कृपया रेटिंग दें!"},
    35: {"en": "The connection to your opponent was lost.",
         "ko": "상대와의 연결이 끊어졌습니다.", "ja": "対戦相手との接続が切れました。",
         "zhs": "与对手的连接已断开。", "zht": "與對手的連線已中斷。",
         "de": "Die Verbindung zum Gegner wurde unterbrochen.",
         "it": "La connessione con l'avversario è stata persa.",
         "es": "Se perdió la conexión con tu rival.",
         "fr": "La connexion avec votre adversaire a été perdue.",
         "id": "Koneksi dengan lawan terputus.", "pt": "A conexão com o adversário caiu.",
         "vi": "Mất kết nối với đối thủ.", "tr": "Rakiple bağlantı koptu.",
         "th": "การเชื่อมต่อกับคู่แข่งขาดหาย", "ru": "Соединение с соперником потеряно.",
         "hi": "प्रतिद्वंद्वी से कनेक्शन टूट गया।"},
    38: {"en": "Please sign in to the game service to play online.",
         "ko": "온라인 대전을 하려면 게임 서비스에 로그인해 주세요.",
         "ja": "オンライン対戦にはゲームサービスへのサインインが必要です。",
         "zhs": "请登录游戏服务以进行在线对战。", "zht": "請登入遊戲服務以進行線上對戰。",
         "de": "Bitte melde dich beim Spieldienst an, um online zu spielen.",
         "it": "Accedi al servizio di gioco per giocare online.",
         "es": "Inicia sesión en el servicio de juegos para jugar en línea.",
         "fr": "Connectez-vous au service de jeu pour jouer en ligne.",
         "id": "Silakan masuk ke layanan game untuk bermain online.",
         "pt": "Entre no serviço de jogos para jogar online.",
         "vi": "Vui lòng đăng nhập dịch vụ trò chơi để chơi trực tuyến.",
         "tr": "Çevrimiçi oynamak için oyun hizmetine giriş yap.",
         "th": "โปรดลงชื่อเข้าใช้บริการเกมเพื่อเล่นออนไลน์",
         "ru": "Войдите в игровой сервис, чтобы играть по сети.",
         "hi": "ऑनलाइन खेलने के लिए गेम सेवा में साइन इन करें।"},
    39: {"en": "Owned", "ko": "보유", "ja": "所持数", "zhs": "拥有", "zht": "擁有", "de": "Besitz",
         "it": "Posseduti", "es": "Tienes", "fr": "Possédés", "id": "Dimiliki", "pt": "Possui",
         "vi": "Đang có", "tr": "Sahip", "th": "มีอยู่", "ru": "Есть", "hi": "आपके पास"},
    40: {"en": "Free gold", "ko": "무료 골드", "ja": "無料ゴールド", "zhs": "免费金币", "zht": "免費金幣",
         "de": "Gratis-Gold", "it": "Oro gratis", "es": "Oro gratis", "fr": "Or gratuit",
         "id": "Emas gratis", "pt": "Ouro grátis", "vi": "Vàng miễn phí", "tr": "Bedava altın",
         "th": "ทองฟรี", "ru": "Бесплатное золото", "hi": "मुफ़्त सोना"},
    41: {"en": "No reward this time. Please try again later.",
         "ko": "이번에는 보상이 없습니다. 잠시 후 다시 시도해 주세요.",
         "ja": "今回は報酬がありません。しばらくしてからお試しください。",
         "zhs": "这次没有奖励，请稍后再试。", "zht": "這次沒有獎勵，請稍後再試。",
         "de": "Diesmal keine Belohnung. Bitte versuche es später erneut.",
         "it": "Nessuna ricompensa questa volta. Riprova più tardi.",
         "es": "Esta vez no hay recompensa. Inténtalo más tarde.",
         "fr": "Pas de récompense cette fois. Réessayez plus tard.",
         "id": "Tidak ada hadiah kali ini. Coba lagi nanti.",
         "pt": "Sem recompensa desta vez. Tente mais tarde.",
         "vi": "Lần này không có phần thưởng. Hãy thử lại sau.",
         "tr": "Bu sefer ödül yok. Lütfen daha sonra tekrar dene.",
         "th": "ครั้งนี้ไม่มีรางวัล โปรดลองใหม่ภายหลัง",
         "ru": "На этот раз без награды. Попробуйте позже.",
         "hi": "इस बार कोई इनाम नहीं। बाद में फिर कोशिश करें।"},
    42: {"en": "Reward", "ko": "보상", "ja": "報酬", "zhs": "奖励", "zht": "獎勵", "de": "Belohnung",
         "it": "Ricompensa", "es": "Recompensa", "fr": "Récompense", "id": "Hadiah", "pt": "Recompensa",
         "vi": "Phần thưởng", "tr": "Ödül", "th": "รางวัล", "ru": "Награда", "hi": "इनाम"},
    43: {"en": "Sorry", "ko": "알림", "ja": "お知らせ", "zhs": "抱歉", "zht": "抱歉", "de": "Schade",
         "it": "Peccato", "es": "Lo sentimos", "fr": "Désolé", "id": "Maaf", "pt": "Que pena",
         "vi": "Rất tiếc", "tr": "Üzgünüz", "th": "ขออภัย", "ru": "Увы", "hi": "क्षमा करें"},
    44: {"en": "Not enough gold.", "ko": "골드가 부족합니다.", "ja": "ゴールドが足りません。",
         "zhs": "金币不足。", "zht": "金幣不足。", "de": "Nicht genug Gold.", "it": "Oro insufficiente.",
         "es": "No tienes suficiente oro.", "fr": "Pas assez d'or.", "id": "Emas tidak cukup.",
         "pt": "Ouro insuficiente.", "vi": "Không đủ vàng.", "tr": "Yeterli altın yok.",
         "th": "ทองไม่พอ", "ru": "Недостаточно золота.", "hi": "पर्याप्त सोना नहीं है।"},
}


def cell(text):
    return '    <Cell><Data ss:Type="String">%s</Data></Cell>\n' % escape(text)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    out = os.path.join(root, "resources", "Localization", "Text.xml")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    for rid, row in ROWS.items():
        missing = [l for l in LANGS if l not in row]
        if missing:
            sys.exit("row %d lacks %s" % (rid, ", ".join(missing)))
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n',
             '<?mso-application progid="Excel.Sheet"?>\n',
             '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"\n',
             ' xmlns:o="urn:schemas-microsoft-com:office:office"\n',
             ' xmlns:x="urn:schemas-microsoft-com:office:excel"\n',
             ' xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"\n',
             ' xmlns:html="http://www.w3.org/TR/REC-html40">\n',
             ' <Worksheet ss:Name="Text">\n  <Table>\n']
    parts.append('   <Row>\n' + cell("ID") + "".join(cell(l) for l in LANGS) + '   </Row>\n')
    parts.append('   <Row>\n' + cell("notes: row 0 names the columns; rows from 2 on are texts") + '   </Row>\n')
    for rid in sorted(ROWS):
        parts.append('   <Row>\n' + cell(str(rid)) + "".join(cell(ROWS[rid][l]) for l in LANGS) + '   </Row>\n')
    parts.append('  </Table>\n </Worksheet>\n</Workbook>\n')
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(parts))
    print("wrote", out)


if __name__ == "__main__":
    main()
