// The random-weight model of the default local model's architecture, as llama.cpp reads it.
#include "Qwen35Shape.h"
#include "TestQwen35Model.h"

#include <gguf.h>
#include <llama.h>

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace sovri;

namespace {

// Writes a small random-weight model to a temporary folder and checks it through llama.cpp's own
// loader, tokenizer, decoder and quantiser. The tensor list computed by TestQwen35Model is the
// reference: one test compares it with the file it wrote, another with what the quantiser produces
// from a float file. Both go through tensorsIn and sameTensors, which read a file's tensor table
// and compare it regardless of order. The full-size shape is checked by arithmetic alone, without
// writing a file. The deleters let unique_ptr release the C handles when a check returns early.
struct ModelDeleter {
    void operator()(llama_model *model) const { llama_model_free(model); }
};
struct ContextDeleter {
    void operator()(llama_context *context) const { llama_free(context); }
};
struct GgufDeleter {
    void operator()(gguf_context *context) const { gguf_free(context); }
};

// The tensors of a file as it stands, in the form the writer describes them.
std::vector<TestQwen35Model::Tensor> tensorsIn(const std::string &path)
{
    std::vector<TestQwen35Model::Tensor> tensors;
    ggml_context *meta = nullptr;
    // The true is no_alloc: only tensor descriptions are created, and no weights are loaded. They
    // land in meta, a context separate from the gguf one.
    gguf_init_params params{true, &meta};
    const std::unique_ptr<gguf_context, GgufDeleter> gguf(gguf_init_from_file(path.c_str(), params));
    // An unreadable file gives an empty list, which then fails the caller's comparison.
    if (!gguf)
        return tensors;
    // ggml stores 1 as the second extent of a one-dimensional tensor, while the writer's
    // description uses 0, so the height is translated here.
    for (ggml_tensor *t = ggml_get_first_tensor(meta); t; t = ggml_get_next_tensor(meta, t))
        tensors.push_back({t->name, t->ne[0], ggml_n_dims(t) > 1 ? t->ne[1] : 0, t->type});
    // The caller owns meta, and the deleter of the gguf context does not free it. It can go now
    // because the entries hold copies.
    ggml_free(meta);
    return tensors;
}

// In any order: the quantiser writes them in an order of its own.
bool sameTensors(std::vector<TestQwen35Model::Tensor> a, std::vector<TestQwen35Model::Tensor> b)
{
    auto byName = [](const auto &x, const auto &y) { return x.name < y.name; };
    std::sort(a.begin(), a.end(), byName);
    std::sort(b.begin(), b.end(), byName);
    // With both end iterators given, lists of different length compare unequal. For lists of equal
    // length the first mismatch is printed and ends the comparison.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        if (x.name == y.name && x.width == y.width && x.height == y.height && x.ggmlType == y.ggmlType)
            return true;
        std::fprintf(stderr, "%s %lldx%lld %s, expected %s %lldx%lld %s\n", x.name.c_str(), (long long)x.width,
                     (long long)x.height, ggml_type_name(ggml_type(x.ggmlType)), y.name.c_str(), (long long)y.width,
                     (long long)y.height, ggml_type_name(ggml_type(y.ggmlType)));
        return false;
    });
}

} // namespace

class Qwen35ModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // If this fails, Qt Test runs none of the test functions, so they can rely on the folder.
        QVERIFY(m_dir.isValid());
        // Set before the backend starts, so that its messages are silenced too. Setting the
        // variable to 1 keeps llama.cpp's log.
        if (qEnvironmentVariable("SOVRI_TEST_ENGINE_LOG") != QLatin1String("1"))
            llama_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
        llama_backend_init();
    }

    void cleanupTestCase() { llama_backend_free(); }

    // The pinned loader reads the written file as the architecture, with the hyper-parameters of
    // the shape, every tensor it expects at its size and nothing else, and computes with it.
    void loaderReadsTheShape()
    {
        constexpr Qwen35Shape shape = Qwen35Shape::scaledDown();
        const std::string path = m_dir.filePath(QStringLiteral("model.gguf")).toStdString();
        TestQwen35Model::write(path, shape);

        llama_model_params modelParams = llama_model_default_params();
        // Keeps the layers on the CPU, so the result does not depend on a graphics card.
        modelParams.n_gpu_layers = 0;
        const std::unique_ptr<llama_model, ModelDeleter> model(llama_model_load_from_file(path.c_str(), modelParams));
        QVERIFY(model);
        char description[128];
        llama_model_desc(model.get(), description, sizeof description);
        // The trailing space matters: a longer architecture name that merely begins with qwen35
        // would not pass.
        QVERIFY2(QByteArray(description).startsWith("qwen35 "), description);
        QVERIFY(QByteArray(description).endsWith("Q4_K - Medium"));
        QVERIFY(llama_model_is_hybrid(model.get()));
        QCOMPARE(llama_model_rope_type(model.get()), LLAMA_ROPE_TYPE_IMROPE);
        QCOMPARE(llama_model_n_layer(model.get()), int(shape.blockCount));
        QCOMPARE(llama_model_n_embd(model.get()), int(shape.embeddingLength));
        QCOMPARE(llama_model_n_head(model.get()), int(shape.headCount));
        QCOMPARE(llama_model_n_head_kv(model.get()), int(shape.headCountKv));
        QCOMPARE(llama_model_n_ctx_train(model.get()), int(shape.contextLength));
        QCOMPARE(llama_model_n_params(model.get()), TestQwen35Model::parameterCount(shape));
        const llama_vocab *vocab = llama_model_get_vocab(model.get());
        QCOMPARE(llama_vocab_n_tokens(vocab), int(shape.vocabularySize));

        const auto written = tensorsIn(path);
        // Compared first because a difference in count makes sameTensors return false without
        // printing anything.
        QCOMPARE(written.size(), TestQwen35Model::tensors(shape, TestQwen35Model::Weights::q4KM).size());
        QVERIFY(sameTensors(written, TestQwen35Model::tensors(shape, TestQwen35Model::Weights::q4KM)));

        // Whole CJK characters are single tokens; the ChatML end is one special token that ends
        // a generation.
        llama_token tokens[16];
        // The length is in bytes: three characters of three bytes each make 9, and must come back
        // as three tokens.
        QCOMPARE(llama_tokenize(vocab, "你好，", 9, tokens, 16, false, false), 3);
        // The last argument turns on parsing of special tokens; without it the marker would be
        // split as ordinary text. The next check reads the token this call leaves in tokens[0].
        QCOMPARE(llama_tokenize(vocab, "<|im_end|>", 10, tokens, 16, false, true), 1);
        QVERIFY(llama_vocab_is_eog(vocab, tokens[0]));
        QVERIFY(llama_model_chat_template(model.get(), nullptr) != nullptr);

        llama_context_params contextParams = llama_context_default_params();
        contextParams.n_ctx = 256;
        contextParams.n_threads = 2;
        contextParams.n_threads_batch = 2;
        // Declared after the model so that it is destroyed first; a context must not outlive its
        // model.
        const std::unique_ptr<llama_context, ContextDeleter> context(llama_init_from_model(model.get(), contextParams));
        QVERIFY(context);
        const int count = llama_tokenize(vocab, "今天的会议改到周四。", 30, tokens, 16, false, false);
        // llama_tokenize returns a negative number when the buffer is too small, so this also
        // guards the count passed to the decoder. Ten characters fit in the 16 places.
        QVERIFY(count > 0);
        QCOMPARE(llama_decode(context.get(), llama_batch_get_one(tokens, count)), 0);
        // Index -1 is the last token, the one for which llama_batch_get_one requests logits.
        const float *logits = llama_get_logits_ith(context.get(), -1);
        // Random weights give no meaningful prediction to compare, but a NaN or an infinity would
        // show that the computation broke down.
        for (int i = 0; i < int(shape.vocabularySize); ++i)
            QVERIFY(std::isfinite(logits[i]));
    }

    // The mix of quantisation types is the one llama.cpp's own quantiser chooses for Q4_K_M.
    void mixIsTheQuantisersQ4KM()
    {
        constexpr Qwen35Shape shape = Qwen35Shape::scaledDown();
        const std::string floats = m_dir.filePath(QStringLiteral("f32.gguf")).toStdString();
        const std::string quantised = m_dir.filePath(QStringLiteral("quantised.gguf")).toStdString();
        TestQwen35Model::Options options;
        // The quantiser has to start from float weights, so that the types in its output are its
        // own choice and not carried over from the writer.
        options.weights = TestQwen35Model::Weights::f32;
        TestQwen35Model::write(floats, shape, options);
        llama_model_quantize_params params = llama_model_quantize_default_params();
        params.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
        params.nthread = 2;
        QCOMPARE(llama_model_quantize(floats.c_str(), quantised.c_str(), &params), 0u);
        // Only names, sizes and types are compared; the weights themselves play no part.
        QVERIFY(sameTensors(tensorsIn(quantised),
                            TestQwen35Model::tensors(shape, TestQwen35Model::Weights::q4KM)));
    }

    // The default model's shape holds whole quantisation blocks in every row and comes to the
    // published file's size.
    void defaultShapeSize()
    {
        constexpr Qwen35Shape shape = Qwen35Shape::qwen35_4B();
        const auto tensors = TestQwen35Model::tensors(shape, TestQwen35Model::Weights::q4KM);
        // 2 + 88 + 336 = 426 tensors, written as a sum so that a change in either repeated group
        // is easy to place.
        QCOMPARE(tensors.size(), std::size_t(2 + 8 * 11 + 24 * 14));
        // Decimal gigabytes, 1e9 bytes, not GiB: the upper limit of 2.8 is about 2.6 GiB.
        const double gigabytes = double(TestQwen35Model::dataBytes(shape, TestQwen35Model::Weights::q4KM)) / 1e9;
        QVERIFY2(gigabytes > 2.5 && gigabytes < 2.8, qPrintable(QString::number(gigabytes)));
    }

private:
    // Shared by the tests, which therefore use different file names; the folder and the models in
    // it are removed with the test object.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(Qwen35ModelTest)
#include "tst_qwen35model.moc"
