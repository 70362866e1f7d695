// The project list: search, filters and sort, the folder scans, the create form and the
// contact wizard for projects without customer contact data.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ContactWizard, missingContactAmong } from '../components/ContactWizard';
import { IconAlert, IconChevronDown, IconPlus, IconRefresh, IconSearch, IconX, Spinner } from '../components/icons';
import { useToast } from '../components/toast';
import { Badge, Button, Input } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import { useAlive } from '../lib/alive';
import { api } from '../lib/api';
import { useOutsidePress } from '../lib/outside';
import { messageOf } from '../lib/bridge';
import { formatDateLong, formatFileSize, projectLabel, statusBadge } from '../lib/format';
import { projectCount } from '../lib/labels';
import { navigate } from '../lib/router';
import type { Wedding } from '../lib/types';
import { ProjectCreateForm } from './ProjectCreateForm';
import './views.css';
import {
  createInput, DEFAULT_CONTROLS, EMPTY_FORM, filterActive, lacksContact, visibleProjects,
  preparedOf, type CreateForm, type ListControls, type PreparedList, type SortOrder, type StatusFilter,
} from './projects';

const ProjectCard = memo(function ProjectCard({ project }: { project: Wedding }) {
  const { preset } = useWorkspace();
  const badge = statusBadge(project.status);
  const where = [project.venue, project.hall].filter((v) => v && v.trim()).join(' · ');
  const href = `/weddings/${encodeURIComponent(project.id)}`;
  return (
    <a className="project-card" data-testid="project-card" href={'#' + href}
      onClick={(e) => {
        e.preventDefault();
        navigate(href);
      }}>
      <div className="row between top">
        <div className="min0">
          <div className="project-name">{projectLabel(project.bride_name, project.groom_name, project.venue, preset)}</div>
          <div className="muted small">
            {formatDateLong(project.date)}
            {project.time ? ` · ${project.time}` : ''}
          </div>
        </div>
        <Badge variant={badge.variant}>{badge.label}</Badge>
      </div>
      <div className="project-where">{where}</div>
      <div className="project-foot">
        <span>{project.photo_count ?? 0} foto</span>
        <span>{project.video_count ?? 0} video</span>
        <span>{formatFileSize(project.total_size_bytes ?? 0)}</span>
        {lacksContact(project) && (
          <span className="missing-contact">
            <IconAlert size={14} /> İletişim eksik
          </span>
        )}
      </div>
    </a>
  );
});

/** Cards drawn at first; more follow as the end of the grid comes into view. */
export const CARDS_AT_ONCE = 60;
const PREPARE_DELAY_MS = 300;
const PREPARE_SLICE_MS = 8;

export function ProjectListView({ navKey }: { navKey: number }) {
  const { labels, preset } = useWorkspace();
  const toast = useToast();
  const [projects, setProjects] = useState<Wedding[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [controls, setControls] = useState<ListControls>(DEFAULT_CONTROLS);
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<CreateForm>(EMPTY_FORM);
  const [creating, setCreating] = useState(false);
  const [discovering, setDiscovering] = useState(false);
  const [reindexing, setReindexing] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [wizard, setWizard] = useState<Wedding[] | null>(null);
  const menu = useRef<HTMLDivElement>(null);
  const alive = useAlive();

  const load = useCallback(async () => {
    try {
      const list = await api.listWeddings();
      if (alive.current) setProjects(list);
    } catch (e) {
      console.error('Liste yüklenemedi', e);
    } finally {
      if (alive.current) setLoaded(true);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load, navKey]);

  const closeMenu = useCallback(() => setMenuOpen(false), []);
  useOutsidePress(menu, menuOpen, closeMenu);

  const openWizard = async (ids?: string[]) => {
    try {
      const list = ids && ids.length > 0 ? await missingContactAmong(ids) : await api.listWeddingsMissingContact();
      if (alive.current && list.length > 0) setWizard(list);
    } catch (e) {
      console.error('İletişim listesi alınamadı', e);
    }
  };

  const discover = async () => {
    setMenuOpen(false);
    setDiscovering(true);
    try {
      const result = await api.discoverWeddingsFromFolders();
      await load();
      toast.success('Yeni klasörler tarandı.');
      await openWizard(result.discovered_ids);
    } catch (e) {
      toast.error(`Klasör taraması başarısız: ${messageOf(e)}`);
    } finally {
      if (alive.current) setDiscovering(false);
    }
  };

  const reindex = async () => {
    setMenuOpen(false);
    setReindexing(true);
    try {
      const result = await api.bulkScanWeddings();
      await load();
      toast.success(`${result.scanned} ${labels.projectsLower} tarandı, ${result.total_files} dosya indekslendi.`);
      await openWizard(result.discovered_ids);
    } catch (e) {
      toast.error(`Toplu tarama başarısız: ${messageOf(e)}`);
    } finally {
      if (alive.current) setReindexing(false);
    }
  };

  const create = async () => {
    setCreating(true);
    try {
      const created = await api.createWedding(createInput(form));
      if (!alive.current) return;
      setFormOpen(false);
      setForm(EMPTY_FORM);
      await load();
      toast.success(labels.projectCreated);
      // A project made with a folder gets its files counted at once, not at the next scan.
      if (form.folder_path !== '') {
        api.scanWeddingFolder(created.id).then(
          () => {
            if (alive.current) void load();
          },
          (e: unknown) => console.error('Klasör taranamadı', e),
        );
      }
    } catch (e) {
      toast.error(`${labels.projectCreateFailed}: ${messageOf(e)}`);
    } finally {
      if (alive.current) setCreating(false);
    }
  };

  const set = <K extends keyof ListControls>(key: K, value: ListControls[K]) => setControls((c) => ({ ...c, [key]: value }));
  const reset = () => setControls(DEFAULT_CONTROLS);
  const missing = useMemo(() => projects.filter(lacksContact).length, [projects]);
  const prepared = useMemo<PreparedList>(() => new Map(), [projects, preset]);
  // The search entries are made after the first paint, a few milliseconds at a time, so
  // that neither the route change nor the first keystroke pays for all of them.
  useEffect(() => {
    let next = 0;
    let timer: ReturnType<typeof setTimeout>;
    const step = () => {
      const end = performance.now() + PREPARE_SLICE_MS;
      while (next < projects.length && performance.now() < end) preparedOf(prepared, projects[next++], preset);
      if (next < projects.length) timer = setTimeout(step, 0);
    };
    timer = setTimeout(step, PREPARE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [projects, preset, prepared]);
  const visible = useMemo(() => visibleProjects(projects, controls, preset, prepared), [projects, controls, preset, prepared]);
  const [drawn, setDrawn] = useState(CARDS_AT_ONCE);
  useEffect(() => setDrawn(CARDS_AT_ONCE), [visible]);
  const sentinel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = sentinel.current;
    if (!el || drawn >= visible.length) return;
    const seen = new IntersectionObserver((items) => {
      if (items.some((i) => i.isIntersecting)) setDrawn((n) => n + CARDS_AT_ONCE);
    }, { rootMargin: '800px' });
    seen.observe(el);
    return () => seen.disconnect();
  }, [drawn, visible]);
  const active = filterActive(controls);
  const scanning = discovering || reindexing;

  return (
    <div className="page">
      <div className="row between top wrap gap">
        <div>
          <h1 className="page-title">{labels.projects}</h1>
          <p className="page-subtitle">
            {projects.length > 0 ? (
              <>
                {projectCount(projects.length, labels)}
                {missing > 0 && (
                  <>
                    {' · '}
                    <button type="button" className="link-button" onClick={() => set('onlyMissing', !controls.onlyMissing)}>
                      {missing} iletişim eksik
                    </button>
                  </>
                )}
              </>
            ) : (
              'Diskteki klasörlerden otomatik keşfedilir'
            )}
          </p>
        </div>
        <div className="row gap-sm">
          <div className="menu-anchor" ref={menu}>
            <Button variant="outline" disabled={scanning} onClick={() => setMenuOpen((o) => !o)}>
              {scanning ? <><Spinner /> Taranıyor...</> : <><IconRefresh /> Tara <IconChevronDown /></>}
            </Button>
            {menuOpen && (
              <div className="menu" role="menu">
                <button type="button" role="menuitem" onClick={() => void discover()}>
                  <span className="bold">Yeni klasörleri bul</span>
                  <span className="muted small">Diskteki yeni {labels.projectsLower} klasörlerini keşfeder</span>
                </button>
                <button type="button" role="menuitem" onClick={() => void reindex()}>
                  <span className="bold">Dosyaları güncelle</span>
                  <span className="muted small">Tüm {labels.projectsLower} kayıtlarındaki dosyaları yeniden indeksler</span>
                </button>
              </div>
            )}
          </div>
          <Button onClick={() => setFormOpen(true)}>
            <IconPlus /> Ekle
          </Button>
        </div>
      </div>

      <div className="filter-bar">
        <div className="search">
          <IconSearch className="search-icon" />
          <Input type="search" placeholder="İsim, mekan, tarih veya e-posta ara…" value={controls.search}
            onChange={(e) => set('search', e.target.value)} />
          {controls.search && (
            <button type="button" className="icon-button search-clear" aria-label="Aramayı temizle" onClick={() => set('search', '')}>
              <IconX size={14} />
            </button>
          )}
        </div>
        <select className="input select" aria-label="Durum filtresi" value={controls.status}
          onChange={(e) => set('status', e.target.value as StatusFilter)}>
          <option value="all">Tüm durumlar</option>
          <option value="ready">Hazır</option>
          <option value="pending">Bekliyor</option>
          <option value="indexed">İndekslendi</option>
          <option value="delivered">Teslim edildi</option>
        </select>
        <select className="input select" aria-label="Sıralama" value={controls.sort}
          onChange={(e) => set('sort', e.target.value as SortOrder)}>
          <option value="date-desc">En yeni</option>
          <option value="date-asc">En eski</option>
          <option value="name-asc">İsim A→Z</option>
        </select>
        {missing > 0 && (
          <>
            <Button variant="outline" className={controls.onlyMissing ? 'toggle-on' : ''} aria-pressed={controls.onlyMissing}
              onClick={() => set('onlyMissing', !controls.onlyMissing)}>
              İletişim eksik
            </Button>
            <Button variant="secondary" onClick={() => void openWizard()}>İletişimleri tamamla</Button>
          </>
        )}
        {active && <Button variant="ghost" onClick={reset}>Sıfırla</Button>}
      </div>
      {active && (
        <p className="muted small visible-count">
          {projectCount(visible.length, labels)} / {projectCount(projects.length, labels)} gösteriliyor
        </p>
      )}

      {formOpen && (
        <ProjectCreateForm values={form} onChange={setForm} creating={creating} onSubmit={() => void create()}
          onClose={() => setFormOpen(false)} />
      )}

      {!loaded ? (
        <div className="project-grid" aria-busy="true" data-testid="projects-loading">
          {[0, 1, 2, 3, 4, 5].map((i) => <div key={i} className="skeleton project-skeleton" />)}
        </div>
      ) : projects.length === 0 ? (
        <div className="empty">
          <h3>{labels.noProjects}</h3>
          <p className="muted">
            <a href="#/disks" onClick={(e) => { e.preventDefault(); navigate('/disks'); }}>Diskler</a>{' '}
            sayfasından arşiv klasörünüzü ekleyin, ardından Tara ile keşfedin.
          </p>
          <Button disabled={discovering} onClick={() => void discover()}>
            {discovering ? <Spinner /> : <IconRefresh />} Yeni klasörleri bul
          </Button>
        </div>
      ) : visible.length === 0 ? (
        <div className="empty">
          <h3>{labels.noMatchingProjects}</h3>
          <p className="muted">Arama veya filtreleri değiştirmeyi deneyin.</p>
          <Button variant="outline" onClick={reset}>Filtreleri sıfırla</Button>
        </div>
      ) : (
        <>
          <div className="project-grid">
            {visible.slice(0, drawn).map((w) => (
              <ProjectCard key={w.id} project={w} />
            ))}
          </div>
          {drawn < visible.length && <div ref={sentinel} className="grid-sentinel" />}
        </>
      )}

      <ContactWizard projects={wizard ?? []} open={wizard !== null} onClose={() => setWizard(null)} onComplete={() => void load()} />
    </div>
  );
}
