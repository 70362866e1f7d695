// The guide's body: the search box, the topic list and the shown section.
import { useMemo, useState } from 'react';
import { IconAlert, IconArrowRight, IconSearch } from '../components/icons';
import { IconBulb, IconWrench } from '../components/pageIcons';
import { Input } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import { matchingSections, shownSection, type GuideBlock } from './blocks';
import { buildGuideSections } from './sections';

function Block({ block }: { block: GuideBlock }) {
  switch (block.type) {
    case 'heading':
      return <h3 className="guide-heading">{block.text}</h3>;
    case 'text':
      return <p className="guide-text">{block.text}</p>;
    case 'steps':
      return (
        <ol className="guide-steps">
          {block.items.map((item, n) => (
            <li key={n}><span className="guide-step-no">{n + 1}</span><span>{item}</span></li>
          ))}
        </ol>
      );
    case 'if_then':
      return (
        <div className="stack-tight">
          {block.title && <div className="guide-label guide-label-emerald">{block.title}</div>}
          {block.items.map((item, n) => (
            <div key={n} className="guide-if"><IconArrowRight size={14} /><span>{item}</span></div>
          ))}
        </div>
      );
    case 'problem':
      return (
        <div className="stack-tight">
          {block.title && <div className="guide-label guide-label-rose">{block.title}</div>}
          {block.items.map((item, n) => (
            <div key={n} className="guide-problem">
              <div className="guide-problem-head"><IconAlert size={14} /><span>{item.symptom}</span></div>
              <div className="guide-problem-body">
                <p><span className="bold">Neden olur:</span> {item.cause}</p>
                <p><span className="guide-fix"><IconWrench size={14} /> Çözüm:</span> {item.fix}</p>
              </div>
            </div>
          ))}
        </div>
      );
    case 'example':
      return (
        <div className="guide-example">
          <div className="guide-example-title">{block.title}</div>
          <div className="guide-example-text">{block.text}</div>
        </div>
      );
    case 'tip':
      return <div className="guide-tip"><IconBulb size={16} /><span>{block.text}</span></div>;
    case 'code':
      return <pre className="guide-code">{block.text}</pre>;
    case 'image':
      return (
        <figure className="guide-figure">
          <img src={block.src} alt={block.alt} loading="lazy" />
          {block.caption && <figcaption>{block.caption}</figcaption>}
        </figure>
      );
  }
}

export function GuideContent({ embedded = false }: { embedded?: boolean }) {
  const { labels, preset } = useWorkspace();
  const sections = useMemo(() => buildGuideSections(labels, preset), [labels, preset]);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState('baslangic');
  const matches = matchingSections(sections, query);
  const shown = shownSection(matches, selected);

  return (
    <div className="guide stack">
      {embedded && (
        <p className="muted small">Soldan konu seçin. Her bölümde adım adım anlatım, «yaparsanız ne olur» senaryoları ve sorun çözümleri bulunur.</p>
      )}
      <div className="search guide-search">
        <span className="search-icon"><IconSearch /></span>
        <Input type="search" aria-label="Konu veya sorun ara" placeholder="Konu veya sorun ara…" value={query} onChange={(e) => setQuery(e.target.value)} />
      </div>
      {!shown ? (
        <p className="muted">Aramanızla eşleşen konu bulunamadı.</p>
      ) : (
        <div className="guide-body">
          <nav className="guide-topics" aria-label="Kılavuz konuları">
            {matches.map((x) => (
              <button key={x.id} type="button" aria-current={x.id === shown.id ? 'true' : undefined}
                className={x.id === shown.id ? 'guide-topic guide-topic-active' : 'guide-topic'} onClick={() => setSelected(x.id)}>
                {x.title}
              </button>
            ))}
          </nav>
          <section className="card guide-section" aria-label={shown.title}>
            <div className="guide-section-head"><h2 className="card-title">{shown.title}</h2></div>
            <div className="guide-section-body">
              {shown.blocks.map((b, n) => <Block key={`${shown.id}-${n}`} block={b} />)}
            </div>
          </section>
        </div>
      )}
    </div>
  );
}
