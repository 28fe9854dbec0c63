#!/usr/bin/env python3
"""Feature vectors of the gender and interest classifiers, computed
independently of the C++ code, for the differential test.

Reads a JSON list of accounts (fullName, biography, externalUrl, counts and
posts with typeName, caption, takenAt, commentsCount, likesCount) and writes
one line per account: the gender vector and the interest vector as strings
of 0 and 1, separated by a blank. The emoji catalogue comes from its own
generator (emoji_tables.py) over Unicode's emoji-test.txt.

    classifier_reference.py GENERATOR EMOJI_TEST EMOJI_VERSION NAME_TABLE ACCOUNTS
"""

import importlib.util
import json
import math
import struct
import sys

GENDER_BIO = ''' ,.,1,2,0,-,and,/,!,the,:,|,',to,#,my,3,@,of,in,5,you,_,is,7,8,4,me,6,&,❤,for,9,love,life,follow,",on,it,with,),all,com,be,your,✨,just,that,at,(,are,😎,by,make,new,am,music,lover,📍,we,?,can,👻,don,$,like,😘,💪,this,~,world,*,from,follow me,+,account,out,have,one,but,or,if,people,gmail,who,living,gmail com,is my,us,fitness,dm,will,only,things,do,my life,an,📷,;,up,😊,no,not,get,🌸,single,god,personal,always,fashion,designer,art,💯,about,old,good,family,as,taken,day,artist,of the,💕,years,💙,😍,✈,based,back,⚪,if you,so,friends,📚,sc,💜,🙏,fun,⬇,💋,🌍,want,snapchat,📸,photographer,is the,to be,in the,live,the world,enjoy,🌎,some,our,hair,best,🐾,💍,more,♥,🐶,▪,me on,✌,made,here,photos,👑,mom,💖,what,snap,=,💰,time,beauty,th,🔥,twitter,im,happy,🇺🇸,🎶,beautiful,page,free,🇬🇧,you can,💛,enthusiast,too,food,post,☺,makeup,everything,🌴,call,london,self,now,💚,🎂,baby,facebook,to the,through,fan,design,👌,photography,nyc,real,stay,travel,person,😜,go,take,link,coach,this is,uk,school,healthy,pics,life is,born,was,home,dream,writer,pictures,⚡,model,since,laugh,big,body,ll,▫,email,of my,birthday,heart,keep,🌟,😋,to make,living in,sales,on the,today,student,<,street,👇,years old,💞,📩,girl,for the,other,official,we are,lover of,🎓,wife,tag,st,👉,🔐,team,🌻,🌹,🖤,moscow,work,dm us,instagram,join,inspired,shop,the best,service,company,en,🔻,daily,pm,luxury,social,🎀,wish,play,info,them,when,📲,hey,for all,am pm,digital,share,💤,hi,soon,into,over,two,🔒,please,professional,🏳️🌈,contact,😇,football,car,wish me,😈,🌊,💎,little,🍃,way,treats,website,most,⚔,located,quality,main,open,www,de,yahoo com,re,🥇,yahoo,us for,follow us,want to,use,support,check,book,style,send,💔,📞,kik,💄,coffee,dancer,kids,👸,🌺,😤,💓,🅰,trying,🤘,without,🔵,wish me on,⚫,full,addict,mother,russia,married,nature,to my,off,mommy,jesus,loves,see,〰,follow my,jewelry,shipping,delivery,featured,welcome to,welcome,business,el,name,likes,any,💦,lexi,and more,©,😉,california,coming soon,based in,give,right,club,be featured,below,💥,one of,the link,their,acc,french,accessories,>,en el,me for,coming,media,natural,dog,order,official instagram,cat,💬,high,site,🎧,🇮🇹,owner,never,🎸,🚀,king,👁,⭐,gym,trying to,look,💨,long,much,small,lifestyle,volleyball,🌱,thing,forever,🤓,🇷🇺,🌿,⚾,🎨,gamer,rapper,🔹,💈,⚽,stuff,with the,🔴,going,got,entrepreneur,7️⃣,dreams,state,nice,you make,money,adopted,creative,inspiration,here to,videos,🏀,university,ever,☎,🔓,☀,^,official instagram account,better,on my,and follow,beach,ca,creating,buy,by the,inspired by,sat,admin,sports,doing,with me,account for,dedicated,🐣,content,black,fl,for your,events,👅,🙂,we re,to be featured,friend,organic,started,next,dm me,click,[,],😀,to join,comment,fan page,made in,follow back,sleep,inquiries,news,west,app,the most,instagram account,services,church,top,help,sell,humans,salon,specializing,specializing in,dont,feature,there,youths,followers,where,know,check out,everyone,if you want,worldwide,you want,🍒,days,🐝,you are,brand,need,journey,he,all things,nurse,loving,smile,being,yoga,future,love my,🐈,and love,🏐,💌,cool,🎉,💫,🌷,👣,graduate,perfect,hard,it is,queen,🏡,iphone,she,health,singer,💗'''
GENDER_CAPTIONS = ''' ,#,.,_,the,!,to,@,and,-,you,0,1,my,',of,in,2,for,it,this,is,love,with,on,4,me,like,8,that,:,3,❤,so,at,5,?,we,all,be,your,day,),7,happy,have,but,are,*,/,follow,was,new,out,can,",from,life,6,9,just,time,😍,one,(,beautiful,what,up,by,our,instagood,when,in the,😂,not,get,good,do,some,will,more,today,back,&,of the,photooftheday,as,if,best,amazing,fun,art,go,no,an,been,now,photography,don,or,see,got,😘,friends,first,night,how,birthday,great,picoftheday,here,on the,for the,year,who,us,little,girl,about,🔥,there,much,selfie,her,morning,he,family,they,work,travel,had,to the,like like,fashion,always,last,she,look,people,come,these,know,fitness,beauty,to be,am,only,cute,has,at the,make,re,photo,them,style,thank,way,ve,home,baby,summer,|,😊,nature,followme,music,instadaily,instagram,london,made,of my,food,smile,💕,still,never,thanks,after,▪,want,off,model,thank you,weekend,this is,week,the best,take,ever,days,christmas,world,if you,over,going,his,lol,better,big,let,even,with my,most,next,because,being,years,with the,ll,th,another,need,in my,into,than,one of,tbt,say,down,would,ready,black,you can,too,so much,bio,getting,very,long,think,beach,really,guys,right,✨,before,friend,likes,picture,show,every,well,and the,live,nyc,feel,then,two,is the,were,all the,when you,you re,while,sunday,sunset,😉,heart,light,looking,holiday,old,com,around,💙,👉,hair,love you,pretty,also,will be,training,instalike,😎,their,link,health,girls,+,through,♥,everyone,hope,perfect,happy birthday,💖,to see,man,gym,want to,to get,ig,things,🎉,god,photographer,awesome,motivation,follow follow,ootd,💗,did,sweet,such,~,where,you are,🔼,something,healthy,favorite,other,him,winter,again,blue,post,lifestyle,miss,to my,shots,team,coming,🔽,$,repost,fit,party,could,drawing,👌,give,school,book,my life,;,hard,own,me and,blessed,those,wedding,snow,its,nice,boy,hot,video,excited,sun,finally,➖,cool,it was,😁,igers,having,someone,making,💪,bestoftheday,artist,find,start,www,body,we are,💯,available,dog,makeup,💋,workout,design,tag,link in,💜,pm,🐶,free,moscow,check,any,in bio,📸,full,white,soon,🖤,place,followers,help,📷,size,illustration,shop,on my,keep,dogs,friday,cats,women,comment,for more,💚,bnw,top,inspiration,💛,catsofinstagram,dogsofinstagram,link in bio,bw,myself,coffee,likeforlike,color,order,sale,fall,🌸,do you,wait,men,of our,everything,gold,goals,cat,saturday,face,credit,%,🐾,dm,dress,☀,from the,open,use,enjoy,share,doing,via,👈,spring,many,visit,kids,collection,please,⬇,together,bodybuilding,which,eyes,happiness,tonight,super,trip,🦄,dubai,puppy,https,gorgeous,go to,line,wanderlust,➡,sure,🌹,🎄,to do,flowers,sky,watch,why,fashionblogger,special,call,mood,lovely,try,stop,win,tomorrow,shoes,nails,we re,youtube,gift,away,check out,part,game,🌽,delicious,what you,fresh,season,st,fashionista,strong,can wait,❄,europe,view,etsy,few,jewelry,pink,yourself,the most,newyork,nofilter,streetstyle,defqon,red,we will,water,stang,until,slime,rap,uk,yummy,you have,city,the link,foodporn,learn,for women,purchase,house,stay,cake,ella,^,it is,forever,done,train,may,to me,😋,mila,😜,makes,pics,get repost,ella mila,hey,song,😇,eye,followforfollow,artwork,fitnessmodel,💓,holidays,walk'''
INTEREST_BIO = '''💋,💖,music,day,✌,old,💜,page,📚,live,things,back,people,only,😊,♥,time,taken,😘,🐾,world,💙,no,more,💯,snapchat,lover,god,get,from,🌸,😍,gmail,✨,out,dm,😎,like,👻,up,new,💕,make,account,com,life,follow,love,❤,@,#,link,check,clothing,clothes,shop,market,order'''
INTEREST_CAPTIONS = '''instagood,look,last,girl,💕,know,photography,people,about,😘,little,much,night,got,amazing,how,first,see,great,birthday,best,fun,😂,good,shop,order,buy,dm,@,#,go,do,back,beautiful,some,get,life,😍,today,more,time,follow,one,out,happy,new,day,➖,❤,like,love,com,link,bio,$,€,clothing,clothes,sale,available'''


def f32(x):
    """x rounded to single precision (IEEE, infinities and NaN kept)."""
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def div(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * (1 if math.copysign(1, b) > 0 else -1)
    return a / b


def fdiv(a, b):
    return f32(div(a, b))


def flog10(x):
    if x == 0:
        return -math.inf
    if x < 0 or math.isnan(x):
        return math.nan
    return f32(math.log10(x))


def thresholds(values):
    return [f32(v) for v in values]


def code(out, x, table):
    for t in table:
        out.append(1 if x >= t else 0)


def mean_median(out, values, table, empty_as_zeros):
    if not values and empty_as_zeros:
        out.extend([0] * (2 * len(table)))
        return
    mean = 0.0
    median = 0.0
    if values:
        n = f32(len(values))
        for v in values:
            mean = f32(mean + fdiv(v, n))
        s = sorted(values)
        m = len(s) // 2
        median = s[m] if len(s) % 2 else fdiv(f32(s[m - 1] + s[m]), 2.0)
    code(out, mean, table)
    code(out, median, table)


def ratio(a, b):
    larger, smaller = max(a, b), min(a, b)
    return fdiv(f32(larger), f32(1 if smaller == 0 else smaller))


def intervals(posts):
    return [fdiv(f32(posts[i]["takenAt"] - posts[i + 1]["takenAt"]), 3600.0) for i in range(len(posts) - 1)]


# --- text ---------------------------------------------------------------------

PUNCT = set(b"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")
SPACE = set(b" \t\n\v\f\r")


def words(text):
    data = text.encode("utf-8", "surrogatepass")
    chars = []
    for b in data:
        if 65 <= b <= 90:
            chars.append(chr(b + 32))
        elif 97 <= b <= 122:
            chars.append(chr(b))
        else:
            chars.append(" ")
    return [w for w in "".join(chars).split() if len(w) > 1]


def ngrams(text, n):
    w = words(text)
    if n < 1 or len(w) < n:
        return []
    return [" ".join(w[i:i + n]) for i in range(len(w) - n + 1)]


class Emoji:
    def __init__(self, generator, emoji_test, version):
        found = importlib.util.spec_from_file_location("emoji_tables", generator)
        tables = importlib.util.module_from_spec(found)
        found.loader.exec_module(tables)
        with open(emoji_test, encoding="utf-8") as f:
            major, _, minor = version.partition(".")
            table = tables.build(f, (int(major), int(minor or 0)))
        self.vs16 = 0xFE0F
        self.keys = {}
        self.prefixes = set()
        for entry in table:
            key = tables.key_of(entry.cps)
            self.keys.setdefault(key, "".join(chr(cp) for cp in entry.cps))
            for i in range(1, len(key) + 1):
                self.prefixes.add(key[:i])

    def split(self, text):
        units = list(struct.unpack("<%dH" % (len(text.encode("utf-16-le", "surrogatepass")) // 2),
                                   text.encode("utf-16-le", "surrogatepass")))
        found = []
        i = 0
        while i < len(units):
            key = ()
            p = i
            best = None
            while p < len(units):
                candidate = key + (units[p],)
                if candidate not in self.prefixes:
                    break
                key = candidate
                p += 1
                if p < len(units) and units[p] == self.vs16:
                    p += 1
                if key in self.keys:
                    best = (self.keys[key], p)
            if best:
                found.append(best[0])
                i = best[1]
            else:
                i += 1
        return found


def split_string(emoji, text):
    data = text.encode("utf-8", "surrogatepass")
    return {
        "words": words(text),
        "emoji": emoji.split(text),
        "punct": [chr(b) for b in data if b in PUNCT],
        "digits": [chr(b) for b in data if 48 <= b <= 57],
        "spaces": [chr(b) for b in data if b in SPACE],
    }


def split_strings(emoji, texts):
    tokens = {}
    for text in texts:
        for kind, items in split_string(emoji, text).items():
            tokens.setdefault(kind, []).extend(items)
    for kind in ("words", "emoji", "punct", "digits", "spaces"):
        tokens.setdefault(kind, [])
    return tokens


def utf8(s):
    return s.encode("utf-8", "surrogatepass")


def dictionary(text, with_comma):
    entries = [utf8(e) for e in text.split(",")]
    if with_comma:
        entries.append(b",")
    return sorted(entries)


def counts(tokens, entries):
    c = {}
    for items in tokens.values():
        for t in items:
            b = utf8(t)
            c[b] = c.get(b, 0) + 1
    return [c.get(e, 0) for e in entries]


def shares(out, texts, entries, table):
    data = [utf8(t) for t in texts]
    for e in entries:
        holding = sum(1 for t in data if e in t)
        code(out, fdiv(f32(100.0 * holding), f32(len(data))), table)


# --- gender -------------------------------------------------------------------

G_BIO_SIZE = thresholds([5, 10, 20, 50, 100])
G_RATIO = thresholds([1, 1.5, 2, 3, 4, 5, 7, 10, 15, 25, 50])
G_BIO_COUNT = thresholds([1, 3, 5, 8])
G_CAPTION_SIZE = thresholds([0, 5, 10, 20, 50, 100, 200, 500, 1000])
G_CAPTION_COUNT = thresholds([1, 3, 5, 8, 15, 30, 50])
G_PERCENT = thresholds([20, 40, 60, 80])
G_HOURS = thresholds([0, 0.5, 1, 3, 6, 12, 24, 48, 96, 168, 336, 672, 1344])
G_WORD_LENGTH = thresholds([1, 3, 5, 8, 10])
G_TEXT_RATIO = thresholds([0.01, 0.03, 0.06, 0.12, 0.2, 0.4, 0.6, 0.8, 1, 1.2, 1.5, 2, 2.5, 3, 5, 7, 10, 20, 50,
                           100, 200, 400, 600, 800])
G_NAME = thresholds([0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1])


def text_block(out, emoji, texts, entries, is_caption):
    tokens = split_strings(emoji, texts)
    w = tokens["words"]
    T = sum(len(utf8(t)) for items in tokens.values() for t in items)
    N = len(w)
    seen = {}
    for x in w:
        seen[x] = seen.get(x, 0) + 1
    V = len(seen)
    spectrum = {}
    for f in seen.values():
        spectrum[f] = spectrum.get(f, 0) + 1
    V1 = spectrum.get(1, 0)
    V2 = spectrum.get(2, 0)
    S = sum(1 for x in w if len(x) <= 3)
    L = sum(1 for x in w if len(x) > 6)
    n = f32(N)
    yule = 0.0
    simpson = 0.0
    entropy = 0.0
    for f in sorted(spectrum):
        vf, fs = f32(spectrum[f]), f32(f)
        yule += spectrum[f] * (f / N) ** 2
        simpson = f32(simpson + f32(f32(vf * fdiv(fs, n)) * fdiv(f32(fs - 1), f32(n - 1))))
        a = fdiv(fs, n)
        entropy = f32(entropy + f32(vf * f32(-a * flog10(a))))
    yules_k = f32(10000.0 * (yule - div(1.0, N))) if N else -math.inf
    hapax = fdiv(f32(V1), f32(V))
    honore = fdiv(f32(100.0 * flog10(n)), f32(1.0 - hapax))
    mean_median(out, [f32(len(x)) for x in w], G_WORD_LENGTH, False)
    E = len(tokens["emoji"])
    for value in (ratio(N, V), ratio(N, V1), ratio(N, V2), ratio(N, S), ratio(N, L), yules_k, simpson, entropy,
                  honore, hapax, ratio(E, T), ratio(N, E), ratio(len(tokens["punct"]), T),
                  ratio(len(tokens["digits"]), T), ratio(len(tokens["spaces"]), T)):
        code(out, value, G_TEXT_RATIO)
    for text in texts:
        tokens["words"].extend(ngrams(text, 2))
    for c in counts(tokens, entries):
        code(out, f32(c), G_CAPTION_COUNT if is_caption else G_BIO_COUNT)
    if is_caption:
        shares(out, texts, entries, G_PERCENT)


def read_names(path):
    table = {}
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            name, comma, rest = line.partition(b",")
            value = 0.0
            if comma:
                rest = rest.lstrip(b" \t\n\v\f\r")
                number = b""
                for i in range(len(rest), 0, -1):
                    try:
                        float(rest[:i].decode("ascii"))
                        number = rest[:i]
                        break
                    except (ValueError, UnicodeDecodeError):
                        pass
                value = f32(float(number)) if number else 0.0
            table.setdefault(name, value)
    return table


def gender(emoji, names, a):
    out = []
    code(out, f32(len(utf8(a["biography"]))), G_BIO_SIZE)
    code(out, f32(len(utf8(a["externalUrl"]))), [1.0])
    out.append(1 if a["followingCount"] < a["followersCount"] else 0)
    code(out, ratio(a["followersCount"], a["followingCount"]), G_RATIO)
    posts = a["posts"]
    mean_median(out, [f32(len(utf8(p["caption"]))) for p in posts], G_CAPTION_SIZE, False)
    mean_median(out, intervals(posts), G_HOURS, False)
    text_block(out, emoji, [a["biography"]], G_BIO, False)
    text_block(out, emoji, [p["caption"] for p in posts], G_CAPTIONS, True)
    match = 0.5
    for w in words(a["fullName"]):
        if w.encode() in names:
            match = names[w.encode()]
            break
    code(out, match, G_NAME)
    return out


# --- interest -----------------------------------------------------------------

I_FOLLOWERS = thresholds([5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000])
I_FOLLOWS = thresholds([5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000])
I_MEDIA = thresholds([2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000])
I_CHARACTERISTICS = thresholds([0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000])
I_LIKES_FOLLOWERS = thresholds([1, 2, 5, 10, 20, 50, 100])
I_COMMENTS_FOLLOWERS = thresholds([1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000])
I_COMMENTS_LIKES = thresholds([1, 2, 5, 10, 20, 50, 100])
I_TYPES = thresholds([5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100])


def interest(emoji, a):
    out = []
    code(out, f32(len(utf8(a["biography"]))), G_BIO_SIZE)
    code(out, f32(len(utf8(a["externalUrl"]))), [1.0])
    out.append(1 if a["followingCount"] < a["followersCount"] else 0)
    out.append(1 if a["isVerified"] else 0)
    code(out, f32(a["followersCount"]), I_FOLLOWERS)
    code(out, f32(a["followingCount"]), I_FOLLOWS)
    code(out, f32(a["mediaCount"]), I_MEDIA)
    code(out, ratio(a["followersCount"], a["followingCount"]), G_RATIO)
    posts = a["posts"]
    for kind in ("GraphImage", "GraphVideo", "GraphSidecar"):
        matching = sum(1 for p in posts if p["typeName"] == kind)
        code(out, fdiv(f32(100.0 * matching), f32(len(posts))) if posts else 0.0, I_TYPES)
    followers = a["followersCount"]
    mean_median(out, [f32(len(utf8(p["caption"]))) for p in posts], G_CAPTION_SIZE, True)
    mean_median(out, [f32(p["commentsCount"]) for p in posts], I_CHARACTERISTICS, True)
    mean_median(out, [f32(p["likesCount"]) for p in posts], I_CHARACTERISTICS, True)
    mean_median(out, [ratio(p["likesCount"], followers) for p in posts], I_LIKES_FOLLOWERS, True)
    mean_median(out, [ratio(p["commentsCount"], followers) for p in posts], I_COMMENTS_FOLLOWERS, True)
    mean_median(out, [ratio(p["commentsCount"], p["likesCount"]) for p in posts], I_COMMENTS_LIKES, True)
    mean_median(out, intervals(posts), G_HOURS, True)
    for c in counts(split_strings(emoji, [a["biography"]]), I_BIO):
        code(out, f32(c), G_BIO_COUNT)
    captions = [p["caption"] for p in posts]
    for c in counts(split_strings(emoji, captions), I_CAPTIONS):
        code(out, f32(c), G_CAPTION_COUNT)
    shares(out, captions, I_CAPTIONS, G_PERCENT)
    return out


G_BIO = dictionary(GENDER_BIO, True)
G_CAPTIONS = dictionary(GENDER_CAPTIONS, True)
I_BIO = dictionary(INTEREST_BIO, False)
I_CAPTIONS = dictionary(INTEREST_CAPTIONS, False)


def main(argv):
    generator, emoji_test, version, name_table, accounts = argv
    emoji = Emoji(generator, emoji_test, version)
    names = read_names(name_table)
    with open(accounts, encoding="utf-8") as f:
        data = json.load(f)
    for a in data:
        g = gender(emoji, names, a)
        i = interest(emoji, a)
        print("".join(map(str, g)), "".join(map(str, i)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
