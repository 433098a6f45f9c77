// Time of one alert evaluation: 1,000 recent articles, 100 include words, 2,000 recorded keys.
// Built on request only: scripts/bench.sh.

#include "monitor/alerts.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds one fixed reading in memory, ten cafes with their articles plus the bytes of the
// recorded-keys file, and times EvaluateAlerts on it. The reading is made once per benchmark run
// and stays const, while the file and the AlertStore are made anew on each pass, so each pass
// starts from the same recorded keys. The two benchmarks differ in where the timer resumes: before
// or after the store is built and filled.
constexpr int ArticleCount = 1000;
constexpr int WordCount = 100;
constexpr int RecordedCount = 2000;

struct Reading {
    RecordList<TCafeRec> cafes;
    RecordList<TAlimiRec> alimis;
    RecordList<TArticleRec> articles;
    RecordList<TSelectionEntry> selection;
    AlertContext context;
    std::string recordedFile; // CP949 bytes of "smsout.dat"

    // newArticles of the matching articles are not recorded yet; every article matches.
    explicit Reading(int newArticles)
    {
        for (int c = 0; c < 10; ++c) {
            auto cafe = std::make_unique<TCafeRec>();
            cafe->CafeCode = "cafe" + std::to_string(c);
            cafe->Name = "고양이 사랑 모임 " + std::to_string(c);
            cafes.push_back(std::move(cafe));
        }
        std::string words;
        for (int w = 0; w < WordCount; ++w)
            words += (w ? ", " : "") + std::string("낱말") + std::to_string(w);
        std::vector<std::string> keys;
        for (int i = 0; i < ArticleCount; ++i) {
            auto a = std::make_unique<TArticleRec>();
            a->CafeCode = "cafe" + std::to_string(i % 10);
            a->BoardId = "B" + std::to_string(i % 7);
            a->ArticleId = 100000 + i;
            // The number counts down from the last word: article 0 ends in 낱말99, article 99 in 낱말0
            // and article 100 in 낱말99 again, so each word ends ten titles.
            a->Title = "오늘 올라온 게시물의 제목입니다 번호 " + std::to_string(i) + " 낱말" +
                       std::to_string(WordCount - 1 - i % WordCount);
            a->Writer = "작성자" + std::to_string(i % 50);
            // With newArticles at 5, articles 0 to 4 stay unrecorded and the other 995 put their
            // keys in the file.
            if (i >= newArticles)
                keys.push_back(ArticleKey(*a));
            articles.push_back(std::move(a));
        }
        // Tops the keys up to 2,000, which takes 1,005 more when newArticles is 5. Their ids count
        // up from 0 and stay far below 100000, so none repeats an article above.
        for (int i = 0; static_cast<int>(keys.size()) < RecordedCount; ++i)
            keys.push_back("B|cafe" + std::to_string(i % 10) + "|B" + std::to_string(i % 7) + "|" +
                           std::to_string(i) + "|지난 게시물 제목입니다 " + std::to_string(i));
        for (const auto &key : keys)
            recordedFile += text::toCp949(key) + "\r\n";
        selection.push_back(std::make_unique<TSelectionEntry>());
        selection.back()->CafeCode = "cafe0";
        for (int c = 1; c < 10; ++c) {
            selection.push_back(std::make_unique<TSelectionEntry>());
            selection.back()->CafeCode = "cafe" + std::to_string(c);
        }
        // The context points at this object's own lists, so a Reading must stay where it was
        // built: a moved one would still point at the old members.
        context.Cafes = &cafes;
        context.Alimis = &alimis;
        context.Articles = &articles;
        context.Selection = &selection;
        context.WatchAllBoards = false;
        context.IncludeWords = words;
        // Neither these words nor the writer word below occur in the titles and writers made
        // above.
        context.ExcludeWords = "광고, 홍보";
        context.WriterWords = "운영자";
        context.DaumId = "tester";
    }

    void writeFile(const QString &folder) const
    {
        QFile f(folder + "/" + AlertedItemsFile);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(recordedFile.data(), static_cast<qint64>(recordedFile.size()));
    }
};

// The store already holds the file (as during a run); args: number of new articles.
void BM_EvaluateAlerts(benchmark::State &state)
{
    const Reading reading(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        reading.writeFile(dir.path());
        AlertStore store(dir.path());
        // Brings the file into the store while the timer is still paused.
        store.Lines();
        state.ResumeTiming();
        const AlertResult r = EvaluateAlerts(reading.context, store);
        benchmark::DoNotOptimize(r.NewArticles);
    }
}

// The first evaluation of a run, which also reads the file.
void BM_EvaluateAlertsWithLoad(benchmark::State &state)
{
    const Reading reading(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        reading.writeFile(dir.path());
        state.ResumeTiming();
        // Built after the timer resumes, so its construction counts too.
        AlertStore store(dir.path());
        const AlertResult r = EvaluateAlerts(reading.context, store);
        benchmark::DoNotOptimize(r.NewArticles);
    }
}

} // namespace

BENCHMARK(BM_EvaluateAlerts)->Arg(0)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateAlertsWithLoad)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
