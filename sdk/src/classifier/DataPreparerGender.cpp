/*
 * Turns a profile and its posts into a vector of 0.0 and 1.0 codes for the gender target. The
 * constructor loads a table of name scores from a file and builds two sorted word lists, which the
 * const methods then only read. Filling the vector appends one block after another: profile,
 * follow ratio, caption lengths, posting intervals, biography text, caption text and last the
 * score of the full name. A code is known only by its position, so blocks, thresholds and words
 * must keep their order for whatever reads the vector.
 */
#include <velquor/classifier/DataPreparer.h>

#include <charconv>
#include <cmath>
#include <map>

#include <velquor/ZqFOpen.h>

#include "FeatureBlocks.h"

namespace velquor
{
namespace instagramml
{
namespace
{
namespace threshholds
{
const features::Thresholds userFollowRatioThresholds{1, 1.5, 2, 3, 4, 5, 7, 10, 15, 25, 50};
const features::Thresholds userBioWordsCountThreshold{1, 3, 5, 8};
const features::Thresholds postCaptionSizeThreshold{0, 5, 10, 20, 50, 100, 200, 500, 1000};
const features::Thresholds postCaptionWordsCountThreshold{1, 3, 5, 8, 15, 30, 50};
const features::Thresholds postPercentOfPostsWithExactWordFromDictionaryThreshold{20, 40, 60, 80};
const features::Thresholds postDatesDifferenceInHoursThreshold{0,  0.5, 1,   3,   6,   12,  24,
                                                               48, 96,  168, 336, 672, 1344};
const features::Thresholds allWordLengthThreshold{1, 3, 5, 8, 10};
// One scale for the 15 statistics of a text block, 24 codes each, 360 in all. One more value here
// lengthens the biography block and the caption block by 15 codes each and moves everything behind
// them.
const features::Thresholds allTextRatioThreshold{0.01f, 0.03f, 0.06f, 0.12f, 0.2f, 0.4f, 0.6f, 0.8f,
                                                 1,     1.2f,  1.5f,  2,     2.5f, 3,    5,    7,
                                                 10,    20,    50,    100,   200,  400,  600,  800};
const features::Thresholds userFullnameMatchThresholds{0,    0.1f, 0.2f, 0.3f, 0.4f, 0.5f,
                                                       0.6f, 0.7f, 0.8f, 0.9f, 1};
} // namespace threshholds

// Entries are separated by commas; the lone comma is added when loading.
const std::string genderBioDictionary =
    R"~~( ,.,1,2,0,-,and,/,!,the,:,|,',to,#,my,3,@,of,in,5,you,_,is,7,8,4,me,6,&,❤,for,9,love,life,follow,",on,it,with,),all,com,be,your,✨,just,that,at,(,are,😎,by,make,new,am,music,lover,📍,we,?,can,👻,don,$,like,😘,💪,this,~,world,*,from,follow me,+,account,out,have,one,but,or,if,people,gmail,who,living,gmail com,is my,us,fitness,dm,will,only,things,do,my life,an,📷,;,up,😊,no,not,get,🌸,single,god,personal,always,fashion,designer,art,💯,about,old,good,family,as,taken,day,artist,of the,💕,years,💙,😍,✈,based,back,⚪,if you,so,friends,📚,sc,💜,🙏,fun,⬇,💋,🌍,want,snapchat,📸,photographer,is the,to be,in the,live,the world,enjoy,🌎,some,our,hair,best,🐾,💍,more,♥,🐶,▪,me on,✌,made,here,photos,👑,mom,💖,what,snap,=,💰,time,beauty,th,🔥,twitter,im,happy,🇺🇸,🎶,beautiful,page,free,🇬🇧,you can,💛,enthusiast,too,food,post,☺,makeup,everything,🌴,call,london,self,now,💚,🎂,baby,facebook,to the,through,fan,design,👌,photography,nyc,real,stay,travel,person,😜,go,take,link,coach,this is,uk,school,healthy,pics,life is,born,was,home,dream,writer,pictures,⚡,model,since,laugh,big,body,ll,▫,email,of my,birthday,heart,keep,🌟,😋,to make,living in,sales,on the,today,student,<,street,👇,years old,💞,📩,girl,for the,other,official,we are,lover of,🎓,wife,tag,st,👉,🔐,team,🌻,🌹,🖤,moscow,work,dm us,instagram,join,inspired,shop,the best,service,company,en,🔻,daily,pm,luxury,social,🎀,wish,play,info,them,when,📲,hey,for all,am pm,digital,share,💤,hi,soon,into,over,two,🔒,please,professional,🏳️🌈,contact,😇,football,car,wish me,😈,🌊,💎,little,🍃,way,treats,website,most,⚔,located,quality,main,open,www,de,yahoo com,re,🥇,yahoo,us for,follow us,want to,use,support,check,book,style,send,💔,📞,kik,💄,coffee,dancer,kids,👸,🌺,😤,💓,🅰,trying,🤘,without,🔵,wish me on,⚫,full,addict,mother,russia,married,nature,to my,off,mommy,jesus,loves,see,〰,follow my,jewelry,shipping,delivery,featured,welcome to,welcome,business,el,name,likes,any,💦,lexi,and more,©,😉,california,coming soon,based in,give,right,club,be featured,below,💥,one of,the link,their,acc,french,accessories,>,en el,me for,coming,media,natural,dog,order,official instagram,cat,💬,high,site,🎧,🇮🇹,owner,never,🎸,🚀,king,👁,⭐,gym,trying to,look,💨,long,much,small,lifestyle,volleyball,🌱,thing,forever,🤓,🇷🇺,🌿,⚾,🎨,gamer,rapper,🔹,💈,⚽,stuff,with the,🔴,going,got,entrepreneur,7️⃣,dreams,state,nice,you make,money,adopted,creative,inspiration,here to,videos,🏀,university,ever,☎,🔓,☀,^,official instagram account,better,on my,and follow,beach,ca,creating,buy,by the,inspired by,sat,admin,sports,doing,with me,account for,dedicated,🐣,content,black,fl,for your,events,👅,🙂,we re,to be featured,friend,organic,started,next,dm me,click,[,],😀,to join,comment,fan page,made in,follow back,sleep,inquiries,news,west,app,the most,instagram account,services,church,top,help,sell,humans,salon,specializing,specializing in,dont,feature,there,youths,followers,where,know,check out,everyone,if you want,worldwide,you want,🍒,days,🐝,you are,brand,need,journey,he,all things,nurse,loving,smile,being,yoga,future,love my,🐈,and love,🏐,💌,cool,🎉,💫,🌷,👣,graduate,perfect,hard,it is,queen,🏡,iphone,she,health,singer,💗)~~";

// Entries keep their inner spaces, so "link in bio" is one entry. Each entry costs 7 codes for its
// count and 4 for its share, so an edit here changes the length of the vector.
const std::string genderCaptionDictionary =
    R"~~( ,#,.,_,the,!,to,@,and,-,you,0,1,my,',of,in,2,for,it,this,is,love,with,on,4,me,like,8,that,:,3,❤,so,at,5,?,we,all,be,your,day,),7,happy,have,but,are,*,/,follow,was,new,out,can,",from,life,6,9,just,time,😍,one,(,beautiful,what,up,by,our,instagood,when,in the,😂,not,get,good,do,some,will,more,today,back,&,of the,photooftheday,as,if,best,amazing,fun,art,go,no,an,been,now,photography,don,or,see,got,😘,friends,first,night,how,birthday,great,picoftheday,here,on the,for the,year,who,us,little,girl,about,🔥,there,much,selfie,her,morning,he,family,they,work,travel,had,to the,like like,fashion,always,last,she,look,people,come,these,know,fitness,beauty,to be,am,only,cute,has,at the,make,re,photo,them,style,thank,way,ve,home,baby,summer,|,😊,nature,followme,music,instadaily,instagram,london,made,of my,food,smile,💕,still,never,thanks,after,▪,want,off,model,thank you,weekend,this is,week,the best,take,ever,days,christmas,world,if you,over,going,his,lol,better,big,let,even,with my,most,next,because,being,years,with the,ll,th,another,need,in my,into,than,one of,tbt,say,down,would,ready,black,you can,too,so much,bio,getting,very,long,think,beach,really,guys,right,✨,before,friend,likes,picture,show,every,well,and the,live,nyc,feel,then,two,is the,were,all the,when you,you re,while,sunday,sunset,😉,heart,light,looking,holiday,old,com,around,💙,👉,hair,love you,pretty,also,will be,training,instalike,😎,their,link,health,girls,+,through,♥,everyone,hope,perfect,happy birthday,💖,to see,man,gym,want to,to get,ig,things,🎉,god,photographer,awesome,motivation,follow follow,ootd,💗,did,sweet,such,~,where,you are,🔼,something,healthy,favorite,other,him,winter,again,blue,post,lifestyle,miss,to my,shots,team,coming,🔽,$,repost,fit,party,could,drawing,👌,give,school,book,my life,;,hard,own,me and,blessed,those,wedding,snow,its,nice,boy,hot,video,excited,sun,finally,➖,cool,it was,😁,igers,having,someone,making,💪,bestoftheday,artist,find,start,www,body,we are,💯,available,dog,makeup,💋,workout,design,tag,link in,💜,pm,🐶,free,moscow,check,any,in bio,📸,full,white,soon,🖤,place,followers,help,📷,size,illustration,shop,on my,keep,dogs,friday,cats,women,comment,for more,💚,bnw,top,inspiration,💛,catsofinstagram,dogsofinstagram,link in bio,bw,myself,coffee,likeforlike,color,order,sale,fall,🌸,do you,wait,men,of our,everything,gold,goals,cat,saturday,face,credit,%,🐾,dm,dress,☀,from the,open,use,enjoy,share,doing,via,👈,spring,many,visit,kids,collection,please,⬇,together,bodybuilding,which,eyes,happiness,tonight,super,trip,🦄,dubai,puppy,https,gorgeous,go to,line,wanderlust,➡,sure,🌹,🎄,to do,flowers,sky,watch,why,fashionblogger,special,call,mood,lovely,try,stop,win,tomorrow,shoes,nails,we re,youtube,gift,away,check out,part,game,🌽,delicious,what you,fresh,season,st,fashionista,strong,can wait,❄,europe,view,etsy,few,jewelry,pink,yourself,the most,newyork,nofilter,streetstyle,defqon,red,we will,water,stang,until,slime,rap,uk,yummy,you have,city,the link,foodporn,learn,for women,purchase,house,stay,cake,ella,^,it is,forever,done,train,may,to me,😋,mila,😜,makes,pics,get repost,ella mila,hey,song,😇,eye,followforfollow,artwork,fitnessmodel,💓,holidays,walk)~~";

// Puts the lone comma at its sorted place. Appended at the end it would break the ascending order
// countEntries depends on, and comma tokens would be passed over before the walk reached the
// entry.
std::vector<std::string> withComma(std::vector<std::string> words)
{
    words.insert(std::lower_bound(words.begin(), words.end(), std::string(",")), ",");
    return words;
}

// "name,value" lines; the first line of a name wins. The value is read in
// the classic locale whatever setlocale did; no number gives 0.
std::map<std::string, float> readNameTable(const std::string& content)
{
    std::map<std::string, float> table;
    std::size_t from = 0;
    // With <= the empty content and the text after a final newline still count as a line. Either
    // adds an empty name with value 0, unless the empty name is already there.
    while (from <= content.size())
    {
        std::size_t end = content.find('\n', from);
        if (end == std::string::npos)
            end = content.size();
        const char* line = content.data() + from;
        const char* lineEnd = content.data() + end;
        const char* comma = std::find(line, lineEnd, ',');
        float value = 0.0f;
        if (comma != lineEnd)
        {
            // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by
            // hand. " +0.8" is read as 0.8, while "+-0.8" keeps its plus, fails and gives 0. Text
            // after the number, such as the carriage return of a Windows line end, is ignored.
            const char* number = comma + 1;
            while (number != lineEnd && (*number == ' ' || (*number >= '\t' && *number <= '\r')))
                ++number;
            if (lineEnd - number > 1 && number[0] == '+' && number[1] != '-')
                ++number;
            if (std::from_chars(number, lineEnd, value).ec != std::errc())
                value = 0.0f;
        }
        // emplace leaves an existing key alone, which makes the first line win. The name is stored
        // byte for byte, neither trimmed nor changed in case, so it matches only a token spelled
        // exactly the same.
        table.emplace(std::string(line, comma), value);
        if (end == content.size())
            break;
        from = end + 1;
    }
    return table;
}

// The text block: word statistics, then dictionary counts of every token
// and word pair, and for captions the share of texts holding each entry.
void appendTextBlock(features::Codes& out, const TextWorker& worker, const std::vector<std::string>& texts,
                     const std::vector<std::string>& words, bool isCaption)
{
    using namespace threshholds;
    TokenMap tokens = worker.SplitStrings(texts);
    // A reference into tokens, so the word pairs appended to it further down are seen by
    // countEntries. Until then it must hold single words only, because N, the lengths and the
    // frequencies are taken from it.
    std::vector<std::string>& list = tokens[Type::Words];

    std::size_t totalBytes = 0;
    for (const auto& kind : tokens)
    {
        for (const std::string& token : kind.second)
            totalBytes += token.size();
    }
    const auto count = [&](Type type) { return static_cast<std::int64_t>(tokens[type].size()); };
    const std::int64_t T = static_cast<std::int64_t>(totalBytes);
    const std::int64_t N = static_cast<std::int64_t>(list.size());

    std::map<std::string, int> seen;
    std::vector<float> lengths;
    std::int64_t S = 0;
    std::int64_t L = 0;
    for (const std::string& word : list)
    {
        ++seen[word];
        lengths.push_back(static_cast<float>(word.size()));
        // Sizes are bytes, not characters: two Cyrillic letters in UTF-8 make 4 bytes and are no
        // longer short. Words of 4 to 6 bytes count in neither S nor L.
        S += word.size() <= 3 ? 1 : 0;
        L += word.size() > 6 ? 1 : 0;
    }
    const std::int64_t V = static_cast<std::int64_t>(seen.size());
    std::map<int, std::int64_t> spectrum; // f -> distinct words seen f times
    // For the words love, life, love, me: N is 4, V is 3, two words are seen once and one is seen
    // twice, so V1 is 2 and V2 is 1.
    for (const auto& word : seen)
        ++spectrum[word.second];
    const std::int64_t V1 = spectrum.count(1) ? spectrum[1] : 0;
    const std::int64_t V2 = spectrum.count(2) ? spectrum[2] : 0;

    // With those four words yule sums to 2 * (1/4)^2 + 1 * (2/4)^2 = 0.375, and yulesK becomes
    // 10000 * (0.375 - 0.25) = 1250. simpson is 2/4 * 1/3, about 0.167, since words seen once add
    // nothing to it, and entropy is about 0.45.
    double yule = 0.0;
    float simpson = 0.0f;
    float entropy = 0.0f;
    const auto n = static_cast<float>(N);
    for (const auto& f : spectrum)
    {
        const auto fs = static_cast<float>(f.first);
        const auto vf = static_cast<float>(f.second);
        yule += static_cast<double>(f.second) *
                std::pow(static_cast<double>(f.first) / static_cast<double>(N), 2);
        simpson += vf * (fs / n) * ((fs - 1.0f) / (n - 1.0f));
        entropy += vf * (-(fs / n) * std::log10(fs / n));
    }
    const auto yulesK = static_cast<float>(10000.0 * (yule - 1.0 / static_cast<double>(N)));
    // In the example hapax is 2/3 and honore about 181. Small inputs rely on IEEE float rules:
    // with no words yulesK is minus infinity and hapax and honore are NaN, all coded as 0.0; with
    // one word simpson and honore are 0/0, again 0.0; with two or more words, all different,
    // honore is plus infinity and sets all its codes.
    const float hapax = static_cast<float>(V1) / static_cast<float>(V);
    const float honore = 100.0f * std::log10(n) / (1.0f - hapax);

    features::appendMeanAndMedian(out, lengths, allWordLengthThreshold, false);
    const std::int64_t E = count(Type::Emoji);
    // ratio divides the larger by the smaller whatever the argument order and takes a smaller 0 as
    // 1, so 40 token bytes without emoji give 40, not 0. The sequence here decides which 24 codes
    // belong to which statistic.
    for (const float value :
         {features::ratio(N, V), features::ratio(N, V1), features::ratio(N, V2), features::ratio(N, S),
          features::ratio(N, L), yulesK, simpson, entropy, honore, hapax, features::ratio(E, T),
          features::ratio(N, E), features::ratio(count(Type::Punctuation), T),
          features::ratio(count(Type::Digits), T), features::ratio(count(Type::Spaces), T)})
        features::appendThresholds(out, value, allTextRatioThreshold);

    std::vector<std::string> pairs = worker.SplitStringsOnNGrams(texts, 2)[Type::Words];
    list.insert(list.end(), std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
    const std::vector<int> counts = features::countEntries(tokens, words);
    for (const int entry : counts)
        features::appendThresholds(out, static_cast<float>(entry),
                                   isCaption ? postCaptionWordsCountThreshold : userBioWordsCountThreshold);
    // Shares look for the entry as a substring of the raw captions, not among the tokens, so "art"
    // is also found in "party". A biography is a single text, whose share could only be 0 or 100.
    if (isCaption)
        features::appendShares(out, texts, words, postPercentOfPostsWithExactWordFromDictionaryThreshold);
}

} // namespace

// Throws ConstructorFail when the settings yield no path or the file does not open;
// DataPreparer::Create turns that into an empty pointer. An empty file passes both checks.
DataPreparerGender::DataPreparerGender(const std::map<std::string, std::string>& settings)
{
    const std::string path = GetPathFor(nameToGender, settings);
    if (path.empty())
        throw ConstructorFail();
    const zq_file_ptr file = zq_fopen(path, "rb");
    if (!file)
        throw ConstructorFail();
    const std::vector<unsigned char> bytes = readWholeFile(file.get());
    nameGenderTable = readNameTable(std::string(bytes.begin(), bytes.end()));
    bioWords = withComma(features::dictionary(genderBioDictionary));
    captionWords = withComma(features::dictionary(genderCaptionDictionary));
}

std::vector<float> DataPreparerGender::GetFeaturesVector(const UserData& data) const
{
    return FillFeaturesVector(data);
}

std::vector<float> DataPreparerGender::FillFeaturesVector(const UserData& data) const
{
    using namespace threshholds;
    features::Codes out;
    // Sets the capacity only. The length follows from the appends, which add the same number of
    // codes whatever the profile holds, even without posts or biography.
    out.reserve(size);
    features::appendProfileStart(out, data);
    features::appendThresholds(out, features::ratio(data.followersCount, data.followingCount),
                               userFollowRatioThresholds);

    std::vector<float> captionLengths;
    std::vector<std::int64_t> takenAt;
    std::vector<std::string> captions;
    for (const UserData::Post& post : data.posts)
    {
        captionLengths.push_back(static_cast<float>(post.caption.size()));
        takenAt.push_back(post.takenAt);
        captions.push_back(post.caption);
    }
    // The final false codes missing posts as a mean and median of 0. Both threshold lists start at
    // 0, so the first mean code and the first median code are still set, and no posts look the
    // same here as only empty captions.
    features::appendMeanAndMedian(out, captionLengths, postCaptionSizeThreshold, false);
    features::appendMeanAndMedian(out, features::postingIntervals(takenAt),
                                  postDatesDifferenceInHoursThreshold, false);
    appendTextBlock(out, textWorker, {data.biography}, bioWords, false);
    appendTextBlock(out, textWorker, captions, captionWords, true);

    // Stays 0.5 when no word of the full name is in the table, which sets the six codes from 0 to
    // 0.5. Otherwise the first word found decides and later ones are not looked up: a score of
    // 0.85 sets nine codes, 0 to 0.8.
    float match = 0.5f;
    TokenMap name = textWorker.SplitStrings({data.fullName});
    for (const std::string& word : name[Type::Words])
    {
        const auto found = nameGenderTable.find(word);
        if (found != nameGenderTable.end())
        {
            match = found->second;
            break;
        }
    }
    features::appendThresholds(out, match, userFullnameMatchThresholds);
    return out;
}

} // namespace instagramml
} // namespace velquor
