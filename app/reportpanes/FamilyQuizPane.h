#pragma once

#include "panes/BaseCALayerView.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/TextLayers.h"

#include "layers/Layer.h"
#include "layers/LayerDelegate.h"

#include "reports/QuizGenerator.h"
#include "reports/QuizQuestionObject.h"

#include <QPointer>

#include <list>
#include <memory>
#include <vector>

class ImageLayer;
class TextButtonLayer;
class ButtonLayer;
class FamilyQuizPaneView;

// A small game over the open database: one multiple-choice question at a time, as a card swinging in
// on a rope, with a running score.
class FamilyQuizPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit FamilyQuizPane(const FunctionPaneDescriptionPtr& description);
    ~FamilyQuizPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nibName() const override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 3; }
    void nibDidLoad() override;

    [[nodiscard]] QuizGenerator* quizGenerator() const { return m_quizGenerator.get(); }
    [[nodiscard]] FamilyQuizPaneView* quizView() const { return m_quizView.data(); }

    // The interface file: the quiz view filling the pane.
    static QList<QObject*> buildNibObjects(QObject* owner);

private:
    std::unique_ptr<QuizGenerator> m_quizGenerator;
    QPointer<FamilyQuizPaneView> m_quizView;
};

class FamilyQuizPaneQuestionLayerDelegate
{
public:
    virtual ~FamilyQuizPaneQuestionLayerDelegate() = default;
    virtual void didSelectWrongAnswer() = 0;
    virtual void didSelectCorrectAnswer() = 0;
};

// The score line. It blurs and sharpens again when the score changes: the radius follows the
// "unblur" animation on the layer's own time line.
class FamilyQuizPaneScoreLayer : public AdvancedTextLayer
{
public:
    [[nodiscard]] qreal blurRadius() const { return m_blurRadius; }
    void setBlurRadius(qreal radius);
    // Starts one blur out and back (0 → 8 → 0, 0.5 s each way, ease-in-ease-out).
    void startUnblur();
    // Moves the radius to the clock's time; false once the blur is over.
    bool updateBlur();
    void drawInContext(QPainter* painter) override;

private:
    qreal m_blurRadius = 0;
    double m_blurStart = -1;
};

// One question card. Its buttons tell the delegate about the answer, then show its colour.
class FamilyQuizPaneQuestionLayer : public Layer, public LayerDelegate
{
public:
    FamilyQuizPaneQuestionLayer(std::unique_ptr<QuizQuestionObject> question, FamilyQuizPaneQuestionLayerDelegate* delegate);
    ~FamilyQuizPaneQuestionLayer() override;

    [[nodiscard]] QuizQuestionObject* quizQuestionObject() const { return m_quizQuestionObject.get(); }
    [[nodiscard]] AdvancedTextLayer* questionTextLayer() const { return m_questionTextLayer.get(); }
    [[nodiscard]] const std::vector<std::shared_ptr<TextButtonLayer>>& buttons() const { return m_buttons; }
    [[nodiscard]] ImageLayer* pinRopeImageLayer() const { return m_pinRopeImageLayer.get(); }
    void setDelegate(FamilyQuizPaneQuestionLayerDelegate* delegate) { m_quizDelegate = delegate; }
    // Whether a click on a button answers (the button actions; the answer operations always do).
    void setAcceptsClicks(bool accepts) { m_acceptsClicks = accepts; }
    [[nodiscard]] bool acceptsClicks() const { return m_acceptsClicks; }

    void correctAnswerClicked(ButtonLayer* button);
    void wrongAnswerClicked(ButtonLayer* button);

    void layoutSublayers() override;
    void drawInContext(QPainter* painter) override;
    std::shared_ptr<LayerAction> actionForKey(const QString& key) override;
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override;

    static QColor correctColor() { return QColor::fromRgbF(0, 1, 0, 0.5); }
    static QColor wrongColor() { return QColor::fromRgbF(1, 0, 0, 0.5); }

private:
    std::unique_ptr<QuizQuestionObject> m_quizQuestionObject;
    std::shared_ptr<AdvancedTextLayer> m_questionTextLayer;
    std::vector<std::shared_ptr<TextButtonLayer>> m_buttons;
    std::shared_ptr<ImageLayer> m_pinRopeImageLayer;
    FamilyQuizPaneQuestionLayerDelegate* m_quizDelegate = nullptr; // not owned
    bool m_answered = false;
    bool m_acceptsClicks = true;
};

// Runs the game: asks the pane's generator for questions, flies cards in and out, keeps the score.
class FamilyQuizPaneView : public BaseCALayerView, public FamilyQuizPaneQuestionLayerDelegate, public LayerDelegate
{
    Q_OBJECT
public:
    static constexpr double kStartDelay = 0.1;
    static constexpr double kOrderOutDelay = 1.25;
    static constexpr double kMoveInDuration = 3.0;
    static constexpr double kMoveOutDuration = 2.5;

    explicit FamilyQuizPaneView(QWidget* parent = nullptr);
    ~FamilyQuizPaneView() override;

    [[nodiscard]] FamilyQuizPane* familyQuizPane() const { return m_familyQuizPane.data(); }
    void setFamilyQuizPane(FamilyQuizPane* pane) { m_familyQuizPane = pane; }

    // Starts the game a moment after the view is loaded.
    void awakeFromNib();
    void showNextQuestion();
    void updateAnswersLabel();
    void orderOutQuestionLayer(const std::shared_ptr<FamilyQuizPaneQuestionLayer>& card);

    void didSelectCorrectAnswer() override;
    void didSelectWrongAnswer() override;
    void animationDidStop(bool finished);
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override;

    [[nodiscard]] FamilyQuizPaneQuestionLayer* currentQuestionLayer() const { return m_currentQuestionLayer.get(); }
    [[nodiscard]] const std::list<std::shared_ptr<FamilyQuizPaneQuestionLayer>>& movingOutQuestionLayers() const
    {
        return m_movingOutQuestionLayers;
    }
    [[nodiscard]] FamilyQuizPaneScoreLayer* correctAnswersTextLayer() const { return m_correctAnswersTextLayer.get(); }
    [[nodiscard]] qint32 totalAnswers() const { return m_totalAnswers; }
    [[nodiscard]] qint32 correctAnswers() const { return m_correctAnswers; }
    // Whole percent of correct answers, halves away from zero; 0 before the first answer.
    [[nodiscard]] static qint32 percentCorrect(qint32 correct, qint32 total);
    // The point of a cubic curve at parameter t.
    [[nodiscard]] static QPointF cubicPoint(const QPointF& p0, const QPointF& c1, const QPointF& c2, const QPointF& p3, double t);

private:
    void onAnimationFrame();

    QPointer<FamilyQuizPane> m_familyQuizPane;
    std::shared_ptr<FamilyQuizPaneQuestionLayer> m_currentQuestionLayer;
    std::list<std::shared_ptr<FamilyQuizPaneQuestionLayer>> m_movingOutQuestionLayers;
    std::shared_ptr<FamilyQuizPaneScoreLayer> m_correctAnswersTextLayer;
    qint32 m_totalAnswers = 0;
    qint32 m_correctAnswers = 0;
};
